#include "platform/run_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/host_path.h"

namespace vb {

int Win32ErrorOf(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EEXIST: return kErrorAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    default: return kErrorAccessDenied;
  }
}

bool ListWalkDirectory(const std::string& dir, std::vector<WalkEntry>& entries) {
  entries.clear();
  std::optional<std::string> host = HostPathOf(dir);
  if (!host) return false;
  int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat self;
  DIR* d = fstat(fd, &self) == 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct statx sx;
    if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;  // gone since the listing
    WalkEntry w;
    w.name = e->d_name;
    w.isSymlink = S_ISLNK(sx.stx_mode);
    mode_t mode = sx.stx_mode;
    uint64_t size = sx.stx_size;
    if (w.isSymlink) {
      struct stat target;
      if (fstatat(fd, e->d_name, &target, 0) == 0) {
        mode = target.st_mode;
        size = static_cast<uint64_t>(target.st_size);
      }
    }
    w.isDirectory = S_ISDIR(mode);
    w.isRegular = S_ISREG(mode);
    w.otherFilesystem = S_ISDIR(sx.stx_mode) && makedev(sx.stx_dev_major, sx.stx_dev_minor) != self.st_dev;
    w.size = w.isRegular ? size : 0;
    w.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    entries.push_back(std::move(w));
  }
  closedir(d);
  return true;
}

int CreateOneDirectory(const std::string& name) {
  std::optional<std::string> host = HostPathOf(name);
  if (!host) return kErrorPathNotFound;
  return mkdir(host->c_str(), 0700) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

int WriteWholeFile(const std::string& name, const std::string& data) {
  std::optional<std::string> host = HostPathOf(name);
  if (!host) return kErrorPathNotFound;
  int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Win32ErrorOf(errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return Win32ErrorOf(err);
    }
    done += static_cast<size_t>(w);
  }
  if (close(fd) != 0) return Win32ErrorOf(errno);
  return kErrorSuccess;
}

}  // namespace vb
