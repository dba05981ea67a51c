#include "engine/destination_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_path.h"

namespace vb {
namespace {

// The parts of a relative host path, empty ones left out.
template <typename F>
bool ForEachLevel(const std::string& relative, F f) {
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t end = relative.find('/', pos);
    if (end == std::string::npos) end = relative.size();
    if (end > pos && !f(relative.substr(pos, end - pos))) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

DestinationRoot::~DestinationRoot() { Close(); }

int DestinationRoot::OpenRootAgain() const {
  // A descriptor of its own, not a dup: a dup would share the root's position, and the
  // directories handed out are listed through themselves.
  return openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void DestinationRoot::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

RootState DestinationRoot::Resolve(const std::string& dosRoot) {
  Close();
  if (&dosRoot != &dosRoot_) dosRoot_ = dosRoot;
  std::optional<std::string> drive = HostPathOf(dosRoot.substr(0, 3));
  std::optional<std::string> whole = HostPathOf(dosRoot);
  if (!drive || !whole) return RootState::kUnresolved;
  int fd = open(drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RootState::kUnresolved;
  if (!MountIdentityOf(fd, mount_)) {
    close(fd);
    return RootState::kUnresolved;
  }
  std::string base = *drive;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string relative = whole->compare(0, base.size(), base) == 0 ? whole->substr(base.size()) : "";
  RootState state = RootState::kResolved;
  ForEachLevel(relative, [&](const std::string& name) {
    int next = OpenDirectoryBelow(fd, name, mount_);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        state = RootState::kUnresolved;
        return false;
      }
      next = OpenDirectoryBelow(fd, name, mount_);
    }
    if (next < 0) {
      struct stat st;
      if (errno == EXDEV || fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        state = RootState::kLinkOrOtherFilesystem;
      else
        state = RootState::kNotADirectory;
      return false;
    }
    close(fd);
    fd = next;
    return true;
  });
  if (state != RootState::kResolved) {
    close(fd);
    return state;
  }
  struct stat held;
  if (fstat(fd, &held) != 0) {
    close(fd);
    return RootState::kUnresolved;
  }
  device_ = held.st_dev;
  inode_ = held.st_ino;
  fd_ = fd;
  hostRoot_ = *whole;
  while (hostRoot_.size() > 1 && hostRoot_.back() == '/') hostRoot_.pop_back();
  return state;
}

std::optional<std::string> DestinationRoot::RelativeOf(const std::string& dosDir) const {
  std::optional<std::string> host = HostPathOf(dosDir);
  if (!host || fd_ < 0) return std::nullopt;
  while (host->size() > 1 && host->back() == '/') host->pop_back();
  if (*host == hostRoot_) return std::string();
  if (host->size() <= hostRoot_.size() || host->compare(0, hostRoot_.size(), hostRoot_) != 0 ||
      (*host)[hostRoot_.size()] != '/')
    return std::nullopt;
  return host->substr(hostRoot_.size() + 1);
}

int DestinationRoot::OpenBelow(const std::string& relative) const {
  if (fd_ < 0) return -1;
  // The levels at once where the system can; what that refuses is looked at level by level.
  if (!relative.empty()) {
    int whole = OpenDirectoryPathBelow(fd_, relative);
    if (whole >= 0) return whole;
  }
  int fd = OpenRootAgain();
  if (fd < 0) return -1;
  bool ok = ForEachLevel(relative, [&](const std::string& name) {
    int next = OpenDirectoryBelow(fd, name, mount_);
    close(fd);
    fd = next;
    return fd >= 0;
  });
  if (!ok && fd >= 0) close(fd);
  return ok ? fd : -1;
}

int DestinationRoot::MakeBelow(const std::string& relative, int* opened) const {
  if (opened) *opened = -1;
  if (fd_ < 0) return EBADF;
  // Most often every level is there already: one call reaches it, and only when that fails are
  // the levels gone through one by one, made where missing.
  if (!relative.empty()) {
    int whole = OpenDirectoryPathBelow(fd_, relative);
    if (whole >= 0) {
      if (opened) *opened = whole;
      else close(whole);
      return 0;
    }
  }
  int fd = OpenRootAgain();
  if (fd < 0) return errno;
  int error = 0;
  const bool reached = ForEachLevel(relative, [&](const std::string& name) {
    int next = OpenDirectoryBelow(fd, name, mount_);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
      }
      next = OpenDirectoryBelow(fd, name, mount_);
    }
    if (next < 0) {
      // A link or another mount is left for OpenBelow to refuse; anything else in the way of a
      // directory (a file) is a level that cannot be made.
      struct stat st;
      if (errno != EXDEV && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
          !S_ISDIR(st.st_mode))
        error = ENOTDIR;
      return false;
    }
    close(fd);
    fd = next;
    return true;
  });
  if (reached && opened) *opened = fd;
  else close(fd);
  return error;
}

bool DestinationRoot::PathLeadsHere() const { return fd_ >= 0 && NameLeadsToFile(hostRoot_, device_, inode_); }

std::string DestinationRoot::DosPathOf(const std::string& relative) const {
  std::string path = dosRoot_;
  ForEachLevel(relative, [&](const std::string& name) {
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return true;
  });
  return path;
}

}  // namespace vb
