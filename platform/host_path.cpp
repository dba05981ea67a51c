#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>
#include <strings.h>

#include "platform/drive_table.h"
#include "platform/name_encoding.h"

namespace vb {
namespace {

thread_local std::string t_currentDirectory;

std::string ProcessDirectory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// Appends the components of rest to base, '/' or '\' both separating them; "." is dropped. Each
// component is a carried name: the host name behind it is what is appended.
std::string JoinComponents(std::string base, std::string_view rest) {
  base.reserve(base.size() + rest.size() + 1);
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (base.empty() || base.back() != '/') base += '/';
    base += HostNameOf(part);
  }
  return base.empty() ? "/" : base;
}

}  // namespace

bool IsDosPath(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::optional<std::string> HostPathOf(const std::string& name) {
  if (IsDosPath(name)) {
    std::optional<std::string> root = DriveRoot(name[0]);
    if (!root) return std::nullopt;
    // "C:x" and "C:\x" both start at the root: a drive has no current directory of its own.
    return JoinComponents(*root, std::string_view(name).substr(2));
  }
  if (!name.empty() && name[0] == '/') return JoinComponents("", name);
  return JoinComponents(CurrentDirectory(), name);
}

bool SetCurrentDirectory(const std::string& name) {
  std::optional<std::string> path = HostPathOf(name);
  if (!path) return false;
  struct stat st;
  if (stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(path->c_str(), X_OK) != 0)
    return false;
  t_currentDirectory = *path;
  return true;
}

std::string CurrentDirectory() {
  if (t_currentDirectory.empty()) t_currentDirectory = ProcessDirectory();
  return t_currentDirectory;
}

std::optional<std::string> FindNameNoCase(const std::string& name) {
  std::optional<std::string> path = HostPathOf(name);
  if (!path) return std::nullopt;
  struct stat st;
  if (lstat(path->c_str(), &st) == 0) return CarriedPath(*path);
  size_t slash = path->rfind('/');
  std::string dir = slash == 0 ? "/" : path->substr(0, slash);
  std::string leaf = path->substr(slash + 1);
  if (leaf.empty()) return CarriedPath(*path);
  DIR* d = opendir(dir.c_str());
  if (!d) return CarriedPath(*path);
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, leaf.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (found.empty()) return CarriedPath(*path);
  return CarriedPath((dir == "/" ? "" : dir) + "/" + found);
}

}  // namespace vb
