#include "platform/run_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/thread_id.h"

namespace vb {

int Win32ErrorOf(int err) {
  if (IsFullDiskError(err)) return kErrorDiskFull;
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EEXIST: return kErrorAlreadyExists;
    default: return kErrorAccessDenied;
  }
}

namespace {

// The directory's descriptor and its device, or -1.
int OpenListedDirectory(const std::string& dir, dev_t* device) {
  std::optional<std::string> host = HostPathOf(dir);
  if (!host) return -1;
  int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat self;
  if (fstat(fd, &self) != 0) {
    close(fd);
    return -1;
  }
  *device = self.st_dev;
  return fd;
}

}  // namespace

bool ListWalkDirectory(const std::string& dir, std::vector<WalkEntry>& entries) {
  entries.clear();
  std::optional<std::string> host = HostPathOf(dir);
  if (!host) return false;
  DIR* d = opendir(host->c_str());
  if (!d) return false;
  const int fd = dirfd(d);
  // The directory's own device is asked for only when an entry needs it: most directories of a
  // tree hold no subdirectory.
  std::optional<dev_t> device;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    WalkEntry w;
    w.name = e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      w.isSymlink = S_ISLNK(st.st_mode);
      struct stat target = st;
      if (w.isSymlink && fstatat(fd, e->d_name, &target, 0) != 0) target = st;  // dangling
      w.isDirectory = S_ISDIR(target.st_mode);
      w.isRegular = S_ISREG(target.st_mode);
      if (S_ISDIR(st.st_mode) && !device) {
        struct stat self;
        if (fstat(fd, &self) != 0) {
          closedir(d);
          return false;
        }
        device = self.st_dev;
      }
      w.otherFilesystem = S_ISDIR(st.st_mode) && st.st_dev != *device;
    } else {
      w.isRegular = type == DT_REG;
    }
    entries.push_back(std::move(w));
  }
  closedir(d);
  return true;
}

void FillSizesAndTimes(const std::string& dir, std::vector<WalkEntry>& entries) {
  dev_t device;
  int fd = OpenListedDirectory(dir, &device);
  if (fd < 0) return;
  for (WalkEntry& w : entries) {
    if (w.isDirectory) continue;
    struct statx sx;
    if (statx(fd, w.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;
    w.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    w.size = sx.stx_size;
    if (w.isSymlink) {
      struct stat target;
      w.size = fstatat(fd, w.name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)
                   ? static_cast<uint64_t>(target.st_size)
                   : 0;
    } else if (!S_ISREG(sx.stx_mode)) {
      w.size = 0;
    }
  }
  close(fd);
}

bool DirectoryWithin(const std::string& inner, const std::string& outer) {
  std::optional<std::string> in = HostPathOf(inner), out = HostPathOf(outer);
  if (!in || !out) return false;
  char inReal[PATH_MAX], outReal[PATH_MAX];
  if (!realpath(in->c_str(), inReal) || !realpath(out->c_str(), outReal)) return false;
  std::string a = inReal, b = outReal;
  if (b == "/") return true;
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

int CreateOneDirectory(const std::string& name) {
  std::optional<std::string> host = HostPathOf(name);
  if (!host) return kErrorPathNotFound;
  return mkdir(host->c_str(), 0700) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

int WriteWholeFile(const std::string& name, const std::string& data) {
  std::optional<std::string> host = HostPathOf(name);
  if (!host) {
    errno = ENOENT;
    return kErrorPathNotFound;
  }
  // Written as archives are: a new file beside it, flushed, renamed over the old one, and the
  // directory flushed, so that a crash leaves the old file or the whole new one.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".~vb%lu.%d", static_cast<unsigned long>(CurrentThreadId()), attempt);
    temp = *host + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Win32ErrorOf(errno);
  auto fail = [&](int err) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    errno = err;
    return Win32ErrorOf(err);
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (w == 0) return fail(EIO);
    done += static_cast<size_t>(w);
  }
  if (fsync(fd) != 0) return fail(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (rename(temp.c_str(), host->c_str()) != 0) return fail(errno);
  if (!SyncDirectoryOf(*host)) return Win32ErrorOf(errno ? errno : EIO);
  return kErrorSuccess;
}

}  // namespace vb
