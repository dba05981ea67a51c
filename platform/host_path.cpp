#include "platform/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <strings.h>

#include "platform/drive_table.h"
#include "platform/name_encoding.h"

namespace vb {
namespace {

thread_local std::string t_currentDirectory;
// The current directory's handle; none until a directory is made current (relative names are
// then taken against the process's own directory, by its path).
thread_local std::shared_ptr<const DirHandle> t_currentHandle;

// Parts of a path longer than this are opened one after the other, each well inside PATH_MAX.
constexpr size_t kPathPart = 2048;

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
    size_t end = FindSeparator(rest, pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (base.empty() || base.back() != '/') base += '/';
    base += HostNameOf(part);
  }
  return base.empty() ? "/" : base;
}

// The components of a relative name joined with '/', "." dropped; "." when none is left.
std::string RelativeComponents(std::string_view name) {
  std::string joined = JoinComponents("", name);  // "/a/b"
  return joined == "/" ? "." : joined.substr(1);
}

// Opens the leading directories of a long rest until it is short, so that every call made with
// the result stays inside the system's path limit.
bool ShortenRest(ResolvedName& r) {
  while (r.rest.size() >= kPathPart) {
    size_t cut = r.rest.rfind('/', kPathPart);
    if (cut == std::string::npos || cut == 0) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string part = r.rest.substr(0, cut);
    int fd = openat(r.dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    r.keep = std::make_shared<const DirHandle>(fd);
    r.dir = fd;
    size_t next = r.rest.find_first_not_of('/', cut);
    r.rest = next == std::string::npos ? "." : r.rest.substr(next);
  }
  return true;
}

// Opens each directory of `dirs` ('/'-separated) below the one before it, starting at `r.dir`,
// never through a symbolic link; `r` then names the last of them. False with errno: ELOOP for a
// link on the way, ENOTDIR for anything else that is no directory, ENOENT for nothing there.
bool DescendWithoutLinks(ResolvedName& r, std::string_view dirs) {
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find('/', pos);
    if (end == std::string_view::npos) end = dirs.size();
    std::string part(dirs.substr(pos, end - pos));
    pos = end + 1;
    int fd = openat(r.dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      struct stat st;
      if (errno == ENOTDIR && fstatat(r.dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
      return false;
    }
    r.keep = std::make_shared<const DirHandle>(fd);
    r.dir = fd;
  }
  return true;
}

}  // namespace

std::string ResolvedName::Path() const {
  if (dir == AT_FDCWD) return rest;
  return "/proc/self/fd/" + std::to_string(dir) + "/" + rest;
}

std::optional<ResolvedName> ResolveName(const std::string& name) {
  ResolvedName r;
  const bool relative = !IsDosPath(name) && (name.empty() || name[0] != '/');
  if (relative && t_currentHandle) {
    // Below the current directory a name goes only where its subdirectories lead: no directory
    // on the way is a link, however the name came (a list file, the inclusion list, an entry of
    // the old archive), and it is checked at every use, not once.
    r.dir = t_currentHandle->fd();
    r.keep = t_currentHandle;
    std::string rest = RelativeComponents(name);
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos) {
      r.rest = std::move(rest);
    } else {
      if (!DescendWithoutLinks(r, std::string_view(rest).substr(0, slash))) return std::nullopt;
      r.rest = rest.substr(slash + 1);
    }
    return r;
  }
  std::optional<std::string> path = HostPathOf(name);
  if (!path) {
    errno = ENOENT;
    return std::nullopt;
  }
  r.rest = std::move(*path);
  if (!ShortenRest(r)) return std::nullopt;
  return r;
}

bool PassesNoDirectoryLink(const std::string& name) {
  std::string rest = RelativeComponents(name);
  size_t slash = rest.rfind('/');
  if (slash == std::string::npos) return true;  // no directory part
  std::optional<ResolvedName> start = ResolveName(".");
  if (!start) return false;
  int fd = openat(start->dir, start->rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ResolvedName r;
  r.keep = std::make_shared<const DirHandle>(fd);
  r.dir = fd;
  return DescendWithoutLinks(r, std::string_view(rest).substr(0, slash)) || errno != ELOOP;
}

bool NameLeadsTo(const std::string& name, int fd) {
  struct stat held;
  return fd >= 0 && fstat(fd, &held) == 0 && NameLeadsToFile(name, held.st_dev, held.st_ino);
}

bool NameLeadsToFile(const std::string& name, dev_t device, ino_t inode) {
  std::optional<ResolvedName> where = ResolveName(name);
  struct stat byName;
  return where && fstatat(where->dir, where->rest.c_str(), &byName, 0) == 0 && byName.st_dev == device &&
         byName.st_ino == inode;
}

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
  std::optional<ResolvedName> where = ResolveName(name);
  if (!path || !where) return false;
  int fd = openat(where->dir, where->rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  auto handle = std::make_shared<const DirHandle>(fd);
  if (faccessat(fd, ".", X_OK, 0) != 0) return false;
  t_currentHandle = std::move(handle);
  t_currentDirectory = *path;
  return true;
}

void SetCurrentDirectoryHandle(std::shared_ptr<const DirHandle> handle, const std::string& name) {
  t_currentHandle = std::move(handle);
  t_currentDirectory = HostPathOf(name).value_or(name);
}

std::shared_ptr<const DirHandle> CurrentDirectoryHandle() { return t_currentHandle; }

std::string CurrentDirectory() {
  if (t_currentDirectory.empty()) t_currentDirectory = ProcessDirectory();
  return t_currentDirectory;
}

std::optional<std::string> FindNameNoCase(const std::string& name) {
  std::optional<std::string> path = HostPathOf(name);
  if (!path) return std::nullopt;
  std::optional<ResolvedName> where = ResolveName(name);
  if (!where) return path;
  struct stat st;
  if (fstatat(where->dir, where->rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return CarriedPath(*path);
  size_t slash = path->rfind('/');
  std::string dir = slash == 0 ? "/" : path->substr(0, slash);
  std::string leaf = path->substr(slash + 1);
  if (leaf.empty()) return CarriedPath(*path);
  size_t cut = where->rest.rfind('/');
  std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : where->rest.substr(0, cut);
  int fd = openat(where->dir, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CarriedPath(*path);
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return CarriedPath(*path);
  }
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

std::string WithFoundCase(const std::string& name) {
  std::optional<std::string> found = FindNameNoCase(name);
  if (!found) return name;
  std::string leaf = found->substr(found->rfind('/') + 1);
  if (leaf.size() > name.size()) return name;
  size_t cut = name.size() - leaf.size();
  if (cut > 0 && name[cut - 1] != '/' && name[cut - 1] != '\\' && name[cut - 1] != ':') return name;
  if (strcasecmp(name.c_str() + cut, leaf.c_str()) != 0) return name;
  return name.substr(0, cut) + leaf;
}

}  // namespace vb
