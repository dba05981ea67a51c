/*
 * Carries archive bytes between memory and file descriptors through two independent buffered
 * streams. The reader keeps its own position and uses pread, so the descriptor's file offset plays
 * no part; Fill loads the window that Window and Read serve from. The writer collects small writes
 * and sends full buffers or whole chunks through WriteAt, while Patch and Truncate work on the
 * buffer, the disk or both, depending on where bufferStart_ lies. The first error stays in error_
 * and blocks further writing. FlushToDisk has to precede Close, which does not write out buffered
 * bytes.
 */
#include "zip/archive_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace vb {

ArchiveFile::ArchiveFile(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kReadBufferSize)) {
  struct stat st;
  // If fstat fails, size_ stays 0, but reading still works: Fill stops at end_, not at size_.
  if (fstat(fd, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
}

ArchiveFile::ArchiveFile(int fd, uint64_t size)
    : fd_(fd), size_(size), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kReadBufferSize)) {}

bool ArchiveFile::Fill() {
  for (;;) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) return true;
    if (position_ >= end_) return false;
    ssize_t r = pread(fd_, buffer_.get(), kReadBufferSize, static_cast<off_t>(position_));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      failed_ = true;
      // The failed read may have disturbed the buffer, so its old window is dropped.
      bufferLength_ = 0;
      return false;
    }
    fetched_ += static_cast<uint64_t>(r);
    // Nothing read leaves the buffer as it was: its bytes are still those of the file.
    if (static_cast<size_t>(r) < kReadBufferSize) end_ = position_ + static_cast<uint64_t>(r);
    if (r == 0) return false;
    bufferStart_ = position_;
    bufferLength_ = static_cast<size_t>(r);
  }
}

// The pointer holds only until a later call makes Fill load another window.
const uint8_t* ArchiveFile::Window(size_t* available) {
  *available = 0;
  if (!Fill()) return nullptr;
  size_t at = static_cast<size_t>(position_ - bufferStart_);
  *available = bufferLength_ - at;
  return buffer_.get() + at;
}

size_t ArchiveFile::Read(void* data, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const bool buffered = position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_;
    // With n = 200000 and 1000 bytes buffered, those 1000 are copied first and 199000 are then
    // asked for directly. If 150000 arrive, the remaining 49000 fit the buffer size and go through
    // Fill.
    if (!buffered && position_ < end_ && n - done > kReadBufferSize) {
      // A large read goes straight to the caller.
      ssize_t r = pread(fd_, out + done, n - done, static_cast<off_t>(position_));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r < 0) failed_ = true;
        break;
      }
      fetched_ += static_cast<uint64_t>(r);
      done += static_cast<size_t>(r);
      position_ += static_cast<uint64_t>(r);
      continue;
    }
    if (!Fill()) break;
    size_t at = static_cast<size_t>(position_ - bufferStart_);
    size_t take = std::min(n - done, bufferLength_ - at);
    std::memcpy(out + done, buffer_.get() + at, take);
    done += take;
    position_ += take;
  }
  delivered_ += done;
  return done;
}

ArchiveOutput::ArchiveOutput(int fd, uint64_t startOffset, bool ownsFd, bool allowSeek)
    : fd_(fd), ownsFd_(ownsFd), position_(startOffset), bufferStart_(startOffset), highWater_(startOffset) {
  struct stat st;
  seekable_ = allowSeek && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (seekable_) {
    // When an existing file is written from the middle, its old length counts as written, so
    // FlushToDisk can cut off what remains of it. Starting at 1000 in a file of 5000 and ending at
    // 3000 leaves 3000 bytes.
    highWater_ = std::max<uint64_t>(startOffset, static_cast<uint64_t>(st.st_size));
  }
  buffer_.reserve(kChunkSize);
}

ArchiveOutput::~ArchiveOutput() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
}

bool ArchiveOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  const int64_t at = seekable_ ? static_cast<int64_t>(offset) : -1;
  int error = WriteAll(fd_, data, size, at);
  // Whatever part of it went out is written again at the same place.
  if (error && IsFullDiskError(error) && seekable_ && makeRoom_ && makeRoom_()) error = WriteAll(fd_, data, size, at);
  if (error) {
    error_ = error;
    return false;
  }
  highWater_ = std::max(highWater_, offset + size);
  return true;
}

bool ArchiveOutput::FlushBuffer() {
  if (error_) return false;
  if (!buffer_.empty() && !WriteAt(bufferStart_, buffer_.data(), buffer_.size())) return false;
  // Keeps position_ equal to bufferStart_ + buffer_.size(), which Patch and Truncate rely on.
  bufferStart_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool ArchiveOutput::Write(const uint8_t* data, size_t size) {
  if (error_) return false;
  while (size > 0) {
    // A full buffer is flushed only when more bytes come, so until then it can still be patched in
    // memory.
    if (buffer_.size() == kChunkSize && !FlushBuffer()) return false;
    if (buffer_.empty() && size >= kChunkSize) {  // whole chunks go straight to the file
      size_t take = size - size % kChunkSize;
      if (!WriteAt(bufferStart_, data, take)) return false;
      bufferStart_ += take;
      position_ += take;
      data += take;
      size -= take;
      continue;
    }
    size_t take = std::min(size, kChunkSize - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + take);
    position_ += take;
    data += take;
    size -= take;
  }
  return true;
}

bool ArchiveOutput::Patch(uint64_t offset, const void* data, size_t size) {
  if (error_) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (offset + size > position_) return false;
  // The part still in the buffer is changed there, the part before it on disk.
  if (offset + size > bufferStart_) {
    // With bufferStart_ 1000, a patch of 4 bytes at 998 gives skip 2 and at 0: the last two bytes
    // change in the buffer, the first two go to disk.
    size_t skip = offset < bufferStart_ ? static_cast<size_t>(bufferStart_ - offset) : 0;
    size_t at = static_cast<size_t>(offset + skip - bufferStart_);
    std::memcpy(buffer_.data() + at, bytes + skip, size - skip);
    size = skip;
  }
  if (size == 0) return true;
  if (!seekable_) return false;
  uint64_t keep = highWater_;
  bool ok = WriteAt(offset, bytes, size);
  highWater_ = keep;
  return ok;
}

bool ArchiveOutput::Truncate(uint64_t offset) {
  if (error_) return false;
  if (offset >= bufferStart_) {
    buffer_.resize(static_cast<size_t>(offset - bufferStart_));
  } else {
    // Bytes already sent to a stream that cannot seek cannot be taken back. Otherwise the file
    // keeps its length for now, and highWater_ remembers it for FlushToDisk.
    if (!seekable_) return false;
    buffer_.clear();
    bufferStart_ = offset;
  }
  position_ = offset;
  return true;
}

bool ArchiveOutput::FlushToDisk() {
  if (!FlushBuffer()) return false;
  if (!seekable_) return true;
  // The cut comes before fsync so that the new length is synced along with the data.
  if (highWater_ > position_) {
    if (ftruncate(fd_, static_cast<off_t>(position_)) != 0) {
      error_ = errno;
      return false;
    }
    highWater_ = position_;
  }
  if (fsync(fd_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool ArchiveOutput::Close() {
  if (fd_ < 0) return error_ == 0;
  int fd = fd_;
  // Cleared before closing, so neither the destructor nor a second Close closes the same
  // descriptor number again.
  fd_ = -1;
  if (!ownsFd_) return error_ == 0;
  if (close(fd) != 0 && !error_) error_ = errno;
  return error_ == 0;
}

}  // namespace vb
