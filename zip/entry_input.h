#pragma once
// The input of one entry: the file's bytes, with the -l end-of-line translation, counted and
// run through the CRC as they are delivered.
#include <cstdint>
#include <string>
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
};

// Whether a name is archived as a link entry: a symbolic link to a directory, or one whose
// target does not exist (a link to a file is archived as the file). Its own status and target
// are delivered then.
bool IsArchivedAsLink(const std::string& name, FileStatus& status, std::string& target);

}  // namespace vb
