#include "platform/run_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/drive_table.h"
#include "platform/unicode_case.h"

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

namespace {

int64_t CreationTimeOf(int dirFd, const char* name, const struct stat& st) {
  struct statx sx;
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return sx.stx_btime.tv_sec;
  return st.st_mtim.tv_sec;
}

}  // namespace

bool ListWalkDirectory(const std::string& hostDir, std::vector<WalkEntry>& entries) {
  entries.clear();
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat self;
  if (fstat(fd, &self) != 0) {
    close(fd);
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    WalkEntry e;
    e.name = d->d_name;
    struct stat st;
    if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    e.isSymlink = S_ISLNK(st.st_mode);
    struct stat target = st;
    if (e.isSymlink && fstatat(fd, d->d_name, &target, 0) != 0) target = st;  // dangling
    e.isDirectory = S_ISDIR(target.st_mode);
    e.isRegular = S_ISREG(target.st_mode);
    e.otherFilesystem = S_ISDIR(st.st_mode) && st.st_dev != self.st_dev;
    e.size = e.isRegular ? static_cast<uint64_t>(target.st_size) : 0;
    e.creationTime = CreationTimeOf(fd, d->d_name, st);
    entries.push_back(std::move(e));
  }
  closedir(dir);
  return true;
}

std::optional<std::string> ResolveDosPath(const std::string& dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return std::nullopt;
  std::optional<std::string> root = DriveRoot(dosPath[0]);
  if (!root) return std::nullopt;
  std::string host = *root;
  size_t pos = 2;
  while (pos < dosPath.size()) {
    size_t end = dosPath.find('\\', pos);
    if (end == std::string::npos) end = dosPath.size();
    std::string part = dosPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    std::string base = host == "/" ? "" : host;
    struct stat st;
    std::string exact = base + "/" + part;
    if (lstat(exact.c_str(), &st) != 0) {
      // Not there by its exact name: the first case-blind match of its directory, if any.
      if (DIR* dir = opendir(host.c_str())) {
        while (dirent* d = readdir(dir)) {
          if (SameNameIgnoringCase(d->d_name, part)) {
            exact = base + "/" + d->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    host = exact;
  }
  return host;
}

PathStatus StatNoFollow(const std::string& hostPath) {
  PathStatus s;
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return s;
  s.exists = true;
  s.isDirectory = S_ISDIR(st.st_mode);
  s.isSymlink = S_ISLNK(st.st_mode);
  s.device = st.st_dev;
  return s;
}

int CreateHostDirectory(const std::string& hostPath) {
  return mkdir(hostPath.c_str(), 0700) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

int RemoveHostDirectory(const std::string& hostPath) {
  return rmdir(hostPath.c_str()) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

int DeleteHostFile(const std::string& hostPath) {
  return unlink(hostPath.c_str()) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

namespace {

int OpenRegularForReading(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

uint32_t RegularFileSize(const std::string& hostPath) {
  // Looked at before it is opened, so that a FIFO is never opened at all.
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int fd = OpenRegularForReading(hostPath);
  if (fd < 0) return 0;
  struct stat opened;
  uint32_t size = fstat(fd, &opened) == 0 ? static_cast<uint32_t>(opened.st_size) : 0;
  close(fd);
  return size;
}

bool CanReadRegularFile(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = OpenRegularForReading(hostPath);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int WriteWholeFile(const std::string& hostPath, const std::string& data) {
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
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

namespace vb {

std::optional<FileStamp> StampOf(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.inode = st.st_ino;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.size = static_cast<uint64_t>(st.st_size);
  return s;
}

LocalDateTime LocalDateTimeOf(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace vb

namespace vb {

bool EnterRunDirectory(const std::string& dosPath) {
  std::optional<std::string> host = ResolveDosPath(dosPath);
  if (!host) return false;
  int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace vb

namespace vb {

int RunDriveType(const std::string& driveRoot) {
  if (driveRoot.empty()) return kDriveNoRootDir;
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(driveRoot[0])));
  for (const Drive& d : CurrentDrives()) {
    if (d.letter != up) continue;
    if (!StatNoFollow(d.root).exists) return kDriveNoRootDir;
    return d.typeGiven ? d.type : kDriveFixed;
  }
  return kDriveNoRootDir;
}

MediumState QueryMedium(const std::string& driveRoot) {
  std::optional<std::string> root = ResolveDosPath(driveRoot);
  if (!root) return MediumState::NotReady;
  DIR* dir = opendir(root->c_str());
  if (!dir) return MediumState::NotReady;
  MediumState state = MediumState::Empty;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0 ||
        std::strcmp(d->d_name, "lost+found") == 0)
      continue;
    state = MediumState::HoldsFiles;
    break;
  }
  closedir(dir);
  return state;
}

}  // namespace vb
