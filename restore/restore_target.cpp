/*
 * Makes the folders, files and links of a restore relative to open directory handles. Fd() opens a
 * chain of TargetFolder objects from the top down on first use, making what is missing, and each
 * handle stays open until its object goes. WriteFileAt and MakeLinkAt build their result under a
 * temporary name in the same folder and rename it into place, so the final name shows the old or
 * the finished new one.
 */
#include "restore/restore_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "platform/make_dirs.h"

namespace vb {
namespace {

// The process id and the counter keep names apart between processes and between calls, as in
// ".~vbr1234.0". RemoveStaleTemporaries reads the id back, so the two must change together.
std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  return ".~vbr" + std::to_string(getpid()) + "." + std::to_string(counter++);
}

// Removes the temporary files that a restore killed on its way left in a folder: those whose
// process is gone. A restore still running into the same folder keeps its own.
void RemoveStaleTemporaries(int dirFd) {
  int listed = dup(dirFd);
  if (listed < 0) return;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return;
  }
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(".~vbr", 0) != 0) continue;
    // strtol stops at the dot: ".~vbr1234.7" gives 1234. Signal 0 sends nothing and just tests for
    // the process. ESRCH alone means it is gone; EPERM means it runs under another user, and its
    // file stays.
    const long pid = std::strtol(name.c_str() + 5, nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) unlinkat(dirFd, e->d_name, 0);
  }
  closedir(dir);
}

int OpenBelow(int parent, const std::string& name) {
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // With O_DIRECTORY a link can be reported as ENOTDIR; it is turned into ELOOP so that callers
  // can tell a link from a plain file.
  if (fd < 0 && errno == ENOTDIR) {
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  }
  return fd;
}

}  // namespace

std::unique_ptr<TargetFolder> TargetFolder::Top(const std::string& hostPath) {
  return std::unique_ptr<TargetFolder>(new TargetFolder(nullptr, "", hostPath));
}

// Touches nothing on disk. The child keeps a plain pointer to this folder, which must outlive it.
std::unique_ptr<TargetFolder> TargetFolder::Child(const std::string& name) {
  return std::unique_ptr<TargetFolder>(new TargetFolder(this, name, path_ + "/" + name));
}

TargetFolder::~TargetFolder() {
  if (fd_ >= 0) close(fd_);
}

int TargetFolder::Fd() {
  if (fd_ >= 0) return fd_;
  if (!parent_) {
    MakeDirectories(path_, 0777);
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    int parent = parent_->Fd();
    if (parent < 0) return -1;
    fd_ = OpenBelow(parent, name_);
    if (fd_ >= 0) {
      RemoveStaleTemporaries(fd_);
    } else if (errno == ENOENT) {
      // EEXIST means the name was made in between; the second open then decides whether it is a
      // usable folder.
      if (mkdirat(parent, name_.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      fd_ = OpenBelow(parent, name_);
    }
    return fd_;
  }
  if (fd_ >= 0) RemoveStaleTemporaries(fd_);
  return fd_;
}

ExistingName LookAt(int dirFd, const std::string& name) {
  ExistingName e;
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
  e.exists = true;
  e.isDirectory = S_ISDIR(st.st_mode);
  e.modified = st.st_mtim.tv_sec;
  return e;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SparseWriter::Write(const uint8_t* data, size_t size) {
  constexpr size_t kBlock = 4096;
  size_t at = 0;
  while (at < size) {
    const size_t n = std::min(kBlock, size - at);
    // A hole needs a full block: a call with 10000 bytes is cut into 4096, 4096 and 1808, and the
    // last is written even when it is all zeros.
    bool zeros = n == kBlock;
    for (size_t i = 0; zeros && i < n; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + at + i, 8);
      zeros = word == 0;
    }
    if (zeros) {
      if (lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) return false;
      holeAtEnd_ = true;
    } else {
      if (!WriteAll(fd_, data + at, n)) return false;
      holeAtEnd_ = false;
    }
    length_ += n;
    at += n;
  }
  return true;
}

bool SparseWriter::Finish() {
  // Seeking past the end does not lengthen a file, so without ftruncate 8192 bytes of zeros would
  // leave a file of size 0.
  return !holeAtEnd_ || ftruncate(fd_, static_cast<off_t>(length_)) == 0;
}

int WriteFileAt(int dirFd, const std::string& name, unsigned mode, int64_t modified,
                const std::function<bool(int fd)>& fill) {
  const std::string temp = TemporaryName();
  int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = 0;
  if (!fill(fd)) err = errno ? errno : -1;
  if (!err && fchmod(fd, mode & 0777) != 0) err = errno;
  // The times are set after the data, because writing would change them again, and before the
  // rename, so that the file appears complete.
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  if (!err && futimens(fd, times) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) err = errno;
  if (err) unlinkat(dirFd, temp.c_str(), 0);
  return err;
}

int MakeLinkAt(int dirFd, const std::string& name, const std::string& target, int64_t modified) {
  const std::string temp = TemporaryName();
  if (symlinkat(target.c_str(), dirFd, temp.c_str()) != 0) return errno;
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  int err = 0;
  if (utimensat(dirFd, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  if (!err && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) err = errno;
  if (err) unlinkat(dirFd, temp.c_str(), 0);
  return err;
}

}  // namespace vb
