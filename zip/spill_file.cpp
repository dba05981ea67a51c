/*
 * Keeps bytes in a nameless temporary file, which the system frees once its descriptor is closed.
 * Write gathers bytes in a buffer and Flush appends them to the file. Finish has to come before
 * ReadAt, which reads the file alone and misses what is still buffered. OpenSpillDirectory yields
 * a directory descriptor for Open.
 */
#include "zip/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/file_io.h"
#include "platform/free_space.h"
#include "platform/host_path.h"
#include "zip/archive_io.h"

namespace vb {

SpillFile::SpillFile(SpillFile&& other) noexcept { *this = std::move(other); }

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
  if (this == &other) return *this;
  // The own descriptor would leak if it were overwritten unclosed; the other's becomes -1 below,
  // so that one object alone closes it.
  Close();
  fd_ = other.fd_;
  size_ = other.size_;
  flushed_ = other.flushed_;
  buffer_ = std::move(other.buffer_);
  failed_ = other.failed_;
  other.fd_ = -1;
  other.size_ = other.flushed_ = 0;
  other.buffer_ = {};
  return *this;
}

bool SpillFile::Open(int directory, uint64_t room) {
  Close();
  int fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a name no one can foresee, removed at once.
    std::string name;
    fd = CreateTempBeside(directory, "_Zspill", name, O_RDWR);
    if (fd < 0) return false;
    if (unlinkat(directory, name.c_str(), 0) != 0) {
      close(fd);
      return false;
    }
  }
  // The spill never takes the last of the room: the archive needs as much for the entry again.
  std::optional<DiskSpace> space = FreeSpaceOf(fd);
  // Unknown free space counts as too little. No member is set yet, so the object stays closed.
  if (!space || space->FreeBytes() < room) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = flushed_ = 0;
  failed_ = false;
  buffer_.reserve(kChunkSize);
  return true;
}

bool SpillFile::Flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  // flushed_ is the file offset of the buffer's first byte. After a failure, failed_ refuses
  // further writes until Close or Open resets it.
  if (WriteAll(fd_, buffer_.data(), buffer_.size(), static_cast<int64_t>(flushed_)) != 0) {
    failed_ = true;
    return false;
  }
  flushed_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool SpillFile::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  while (size > 0) {
    // With 10 bytes free in the buffer and 15 to write, 10 are taken, the full buffer is flushed
    // and 5 follow.
    if (buffer_.size() == kChunkSize && !Flush()) return false;
    size_t take = std::min(size, kChunkSize - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    size -= take;
    size_ += take;
  }
  return true;
}

bool SpillFile::Finish() {
  if (fd_ < 0 || !Flush()) return false;
  buffer_ = {};
  return true;
}

bool SpillFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  uint8_t* out = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t r = pread(fd_, out, size, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    // Short reads are continued, so 0 here means the file ended before size bytes were read.
    if (r <= 0) return false;
    out += r;
    size -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

void SpillFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = flushed_ = 0;
  buffer_ = {};
  failed_ = false;
}

int OpenSpillDirectory(const std::string& outputName, int outputFd) {
  std::optional<ResolvedName> name = ResolveName(outputName);
  if (!name) return -1;
  int dir = openat(name->dir, DirectoryOf(name->rest).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat d, o;
  // On another device, Open would measure the room of a file system that the output does not use.
  if (fstat(dir, &d) != 0 || fstat(outputFd, &o) != 0 || d.st_dev != o.st_dev) {
    close(dir);
    return -1;
  }
  return dir;
}

}  // namespace vb
