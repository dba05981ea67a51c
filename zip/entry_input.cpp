#include "zip/entry_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/crc32.h"

namespace vb {

bool IsArchivedAsLink(const std::string& name, FileStatus& status, std::string& target) {
  if (!GetFileStatus(name, status, false) || !status.isLink) return false;
  FileStatus followed;
  if (GetFileStatus(name, followed) && !IsDirectory(followed)) return false;
  std::optional<std::string> held = ReadLinkTarget(name);
  if (!held || held->empty()) return false;
  target = *held;
  return true;
}

size_t EntryInput::ReadSome(uint8_t* buffer, size_t size) {
  if (stop_ && stop_->load()) {
    cutShort_ = true;
    return 0;
  }
  if (memory_) {
    size_t take = std::min(size, memory_->size() - memoryAt_);
    std::memcpy(buffer, memory_->data() + memoryAt_, take);
    memoryAt_ += take;
    return take;
  }
  if (left_ && size > *left_) size = static_cast<size_t>(*left_);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd_, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readFailed_ = true;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (left_) *left_ -= done;
  return done;
}

size_t EntryInput::ReadInputChunk(uint8_t* buffer, size_t size) {
  if (size == 0) return 0;
  size_t count = 0;
  if (lineEnds_ == 0) {
    count = ReadSome(buffer, size);
  } else if (lineEnds_ == 1) {
    // LF becomes CR LF: read into the upper half, expand into the lower.
    size_t half = size / 2;
    if (half == 0) return 0;
    uint8_t* upper = buffer + size - half;
    size_t got = ReadSome(upper, half);
    for (size_t i = 0; i < got; ++i) {
      if (upper[i] == '\n') buffer[count++] = '\r';
      buffer[count++] = upper[i];
    }
  } else {
    // CR LF becomes LF, a CR at the end of a read counting as one before an LF; a Ctrl-Z that
    // ends a read is dropped.
    if (size < 2) return 0;
    size_t got = ReadSome(buffer, size - 1);
    if (got == 0) return 0;
    buffer[got] = '\n';
    for (size_t i = 0; i < got; ++i)
      if (!(buffer[i] == '\r' && buffer[i + 1] == '\n')) buffer[count++] = buffer[i];
    if (count == 0) {
      // The read was a single CR: one more byte decides.
      if (ReadSome(buffer, 1) == 0) buffer[0] = '\r';
      count = 1;
    } else if (buffer[count - 1] == 0x1A) {
      --count;
    }
  }
  if (count == 0) return 0;
  crc_ = CrcUpdate(crc_, buffer, count);
  total_ += count;
  if (damage_) {
    buffer[0] ^= 0x01;
    damage_ = false;
  }
  return count;
}

}  // namespace vb
