#include "sched/program_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vb {

std::string ProgramTrustProblem(const std::string& path) {
  if (path.empty() || path[0] != '/') return "the program's path is not known";
  const uid_t self = geteuid();
  // From the file up to the root: each one must be the user's or root's, and only theirs to change.
  std::string at = path;
  while (!at.empty()) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) return at + " cannot be looked at (" + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode)) return at + " is a symbolic link";
    if (st.st_uid != self && st.st_uid != 0) return at + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return at + " is writable by other users";
    if (at == "/") break;
    std::size_t slash = at.find_last_of('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return {};
}

}  // namespace vb
