/*
 * Wraps the POSIX file calls for names in DOS or host form and for descriptors already open. A
 * call that takes a name first resolves it to a directory descriptor and a remaining path, then
 * passes both to an *at system call, so long paths and the current directory are handled in one
 * place. Opens of existing files for the caller go in non-blocking mode, check the type on the
 * descriptor itself and then switch back to blocking. Returned descriptors belong to the caller,
 * who must close them.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/host_path.h"
#include "platform/random_source.h"
#include "platform/test_seams.h"

namespace vb {
namespace {

// Where the name lies, or the reason in errno (ENOENT when the drive has no root).
std::optional<ResolvedName> Resolve(const std::string& name) { return ResolveName(name); }

// O_NONBLOCK is the only flag of those F_SETFL changes that the opens here set: clearing them
// all clears it, without asking for the flags first.
void ClearNonBlocking(int fd) { fcntl(fd, F_SETFL, 0); }

}  // namespace

namespace {

// The type is checked twice: before the open, because merely opening a device can have effects,
// and on the descriptor, because the name may lead elsewhere by then. On success st describes the
// file actually opened, not the one first seen.
int OpenRegularAt(int dir, const std::string& name, struct stat& st) {
  if (fstatat(dir, name.c_str(), &st, 0) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK: should the name have become a FIFO since the check, the open does not wait.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  ClearNonBlocking(fd);
  return fd;
}

}  // namespace

int OpenRegularForReading(const std::string& name) {
  struct stat st;
  return OpenRegularForReading(name, st);
}

int OpenRegularForReading(const std::string& name, struct stat& opened) {
  // path must live until the open is done, since it may own the descriptor that path->dir refers
  // to; the same holds in the functions below.
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return -1;
  return OpenRegularAt(path->dir, path->rest, opened);
}

int OpenRegularForReadingAt(int dir, const std::string& name) {
  struct stat st;
  return OpenRegularAt(dir, name, st);
}

int CreateNewFile(const std::string& name, unsigned mode) {
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return -1;
  // The process's umask still takes bits away from mode.
  return openat(path->dir, path->rest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int OpenForUpdate(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return -1;
  int fd = openat(path->dir, path->rest.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  ClearNonBlocking(fd);
  return fd;
}

int WriteAll(int fd, const void* data, size_t size, int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    long w;
    if (!TestWriteFault(fd, size, &w)) {
      w = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, static_cast<off_t>(offset));
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno ? errno : EIO;
    if (w == 0) return EIO;
    // A short write only moves on: of 10 bytes at offset 100, if 4 are taken, the next round
    // writes 6 at 104.
    p += w;
    size -= static_cast<size_t>(w);
    if (offset >= 0) offset += w;
  }
  return 0;
}

int CreateTempBeside(int dir, const std::string& rest, std::string& temp, int access) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".~vb%lu.%d", static_cast<unsigned long>(RandomNumber() % 100000), attempt);
    // With rest "a.txt" and a random number of 123456, the first try is "a.txt.~vb23456.0".
    temp = rest + suffix;
    int fd = openat(dir, temp.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another try; other errors end the loop at once. After 100
    // collisions errno is still EEXIST.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno ? errno : EIO;
    if (n == 0) return 0;
    // Appends, so whatever text held on entry stays in front.
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool LockFile(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool RemoveIfUnlocked(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return false;
  int fd = openat(path->dir, path->rest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat held, named;
  bool removed = false;
  // The name may have been given to another file between the open and the lock, so device and
  // inode are compared once the lock is held. The unlink comes before the close, which gives up
  // the lock.
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(path->dir, path->rest.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    removed = unlinkat(path->dir, path->rest.c_str(), 0) == 0;
  close(fd);
  return removed;
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::optional<ResolvedName> a = Resolve(from), b = Resolve(to);
  return a && b && renameat(a->dir, a->rest.c_str(), b->dir, b->rest.c_str()) == 0;
}

bool RemoveFile(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  return path && unlinkat(path->dir, path->rest.c_str(), 0) == 0;
}

bool RemoveDirectory(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  return path && unlinkat(path->dir, path->rest.c_str(), AT_REMOVEDIR) == 0;
}

bool NameExists(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  struct stat st;
  return path && fstatat(path->dir, path->rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetFileTime(const std::string& name, int64_t seconds) {
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(path->dir, path->rest.c_str(), times, 0) == 0;
}

bool SyncDirectoryOf(const std::string& name) {
  std::optional<ResolvedName> path = Resolve(name);
  if (!path) return false;
  int fd = openat(path->dir, DirectoryOf(path->rest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL means that this filesystem cannot sync a directory, which is not counted as a failure.
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

bool IsFullDiskError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string SystemErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form: the text, maybe not in buffer
}

std::string DirectoryOf(const std::string& hostPath) {
  // "/a/b" gives "/a", and "/a" gives "/", where cutting at the slash would leave an empty string.
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

}  // namespace vb
