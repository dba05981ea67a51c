/*
 * Creates a folder chain from the top down, recursing through ParentFolder until it meets
 * something that exists.
 */
#include "platform/make_dirs.h"

#include <cerrno>
#include <sys/stat.h>

namespace vb {

bool MakeDirectories(const std::string& dir, mode_t mode) {
  struct stat st;
  if (dir.empty()) return false;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = ParentFolder(dir);
  // "/" and "." are their own parents, which ends the recursion.
  if (parent != dir && !MakeDirectories(parent, mode)) return false;
  if (mkdir(dir.c_str(), mode) == 0) return true;
  // Another process may have made it in the meantime.
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs of slashes count as one: "/a//b/" loses its last slash, is cut to "/a/" and gives "/a".
std::string ParentFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  p.resize(slash);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace vb
