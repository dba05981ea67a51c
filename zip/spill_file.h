#pragma once
// A big entry's compressed stream, kept on disk from the thread that compressed it ahead until
// the entry's turn in the archive: an unnamed file in the directory of the archive being
// written, so that it takes its room from the same file system, and nothing of it can stay
// behind when the process ends, however it ends (even killed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/deflate/deflater.h"

namespace vb {

class SpillFile : public DeflateOutput {
 public:
  SpillFile() = default;
  ~SpillFile() override { Close(); }
  SpillFile(SpillFile&& other) noexcept;
  SpillFile& operator=(SpillFile&& other) noexcept;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Makes a new spill below a directory, when its file system has at least `room` bytes free.
  // False (nothing made) otherwise or when it cannot be made.
  bool Open(int directory, uint64_t room);
  bool IsOpen() const { return fd_ >= 0; }

  bool Write(const uint8_t* data, size_t size) override;
  // It stands in for the archive, which seeks: the stream is the one written there.
  bool IsSeekable() override { return true; }
  // Writes out what is still buffered; false when any write failed.
  bool Finish();
  // A write failed: the stream is not whole.
  bool Failed() const { return failed_; }
  // The bytes written.
  uint64_t Size() const { return size_; }
  // Reads exactly `size` bytes written, from an offset; false when the read fails.
  bool ReadAt(uint64_t offset, void* data, size_t size) const;
  // Closes the file, which gives its room back at once.
  void Close();

 private:
  bool Flush();

  int fd_ = -1;
  uint64_t size_ = 0;     // bytes written, the buffered ones included
  uint64_t flushed_ = 0;  // bytes on disk
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

// The directory that spills for an output file are made in: the file's own, opened as a handle,
// when it is on the output's file system (`outputFd`); -1 when there is none such.
int OpenSpillDirectory(const std::string& outputName, int outputFd);

}  // namespace vb
