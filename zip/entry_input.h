#pragma once
// The input of one entry: the file's bytes, with the -l end-of-line translation, counted and
// run through the CRC as they are delivered.
#include <atomic>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "platform/file_status.h"
#include "zip/deflate/deflater.h"

namespace vb {

class EntryInput : public DeflateInput {
 public:
  // fd: an open regular file or standard input (not owned); lineEnds: the count of -l.
  EntryInput(int fd, int lineEnds) : fd_(fd), lineEnds_(lineEnds) {}
  // The data of a link entry: the link's target, from memory.
  explicit EntryInput(const std::string& data) : fd_(-1), lineEnds_(0), memory_(&data) {}

  // Delivers up to size bytes into the buffer; 0 at the end (a failed read ends the input too).
  size_t ReadInputChunk(uint8_t* buffer, size_t size) override;

  // A test seam: the first byte delivered after this is changed once its CRC is taken, as a
  // faulty deflater would change it.
  void DamageAfterCrc() { damage_ = true; }
  // The input ends after this many bytes of the file: a file that grows while it is read is
  // taken as it was when it was opened.
  void Limit(uint64_t bytes) { left_ = bytes; }
  // The input ends at once when the flag becomes true (CutShort() then tells).
  void StopWhen(const std::atomic<bool>* flag) { stop_ = flag; }
  bool CutShort() const { return cutShort_; }

  uint32_t Crc() const { return ~crc_; }
  uint64_t Total() const { return total_; }
  bool ReadFailed() const { return readFailed_; }

 private:
  size_t ReadSome(uint8_t* buffer, size_t size);

  int fd_;
  int lineEnds_;
  uint32_t crc_ = 0xFFFFFFFFu;
  uint64_t total_ = 0;
  bool readFailed_ = false;
  const std::string* memory_ = nullptr;
  size_t memoryAt_ = 0;
  bool damage_ = false;
  std::optional<uint64_t> left_;
  const std::atomic<bool>* stop_ = nullptr;
  bool cutShort_ = false;
};

// Whether a name is archived as a link entry: a symbolic link to a directory, or one whose
// target does not exist (a link to a file is archived as the file). Its own status and target
// are delivered then.
bool IsArchivedAsLink(const std::string& name, FileStatus& status, std::string& target);

}  // namespace vb
