#pragma once
// The engine's two file streams: the archive being read (buffered, positioned by offset) and the
// archive being written (a 512 KiB buffer, headers patched in place when the stream can seek).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zip/deflate/deflater.h"

namespace vb {

constexpr size_t kChunkSize = 0x80000;  // 512 KiB
constexpr size_t kReadBufferSize = 0x10000;  // 64 KiB

// Reads an archive file at any offset through one buffer. Does not own the descriptor. A read
// that comes back short marks the end of the file: later reads from there on return nothing
// without asking the system again (the archive being read is not expected to grow meanwhile).
class ArchiveFile {
 public:
  explicit ArchiveFile(int fd);
  // The same for a file whose size its opener has just taken.
  ArchiveFile(int fd, uint64_t size);
  // Reads up to n bytes at the current position and moves past them; fewer at the end.
  size_t Read(void* data, size_t n);
  // Reads exactly n bytes; false at the end or on a read error.
  bool ReadExact(void* data, size_t n) { return Read(data, n) == n; }
  // Moves to an offset; reading there tells whether it exists.
  void Seek(uint64_t offset) { position_ = offset; }
  uint64_t Position() const { return position_; }
  // The file's size when it began to be read.
  uint64_t Size() const { return size_; }
  // The bytes from the current position that the buffer holds, read into it first when it
  // holds none; *available is 0 at the end or after a read error. The position does not move:
  // a search looks at the file through this without copying it, and Consumes what it looked at.
  const uint8_t* Window(size_t* available);
  void Consume(size_t n) {
    position_ += n;
    delivered_ += n;
  }
  // Bytes asked of the system and bytes handed out, since the start: the reader's work, which
  // crafted archives must not make grow beyond a small multiple of the file's size.
  uint64_t BytesFetched() const { return fetched_; }
  uint64_t BytesDelivered() const { return delivered_; }
  // A read failed (as opposed to reaching the end).
  bool Failed() const { return failed_; }
  // The code for a short read: 11 after a read error, else 2.
  int ShortReadCode() const { return failed_ ? 11 : 2; }

 private:
  // Makes the buffer hold the current position; false at the end or after a read error.
  bool Fill();

  int fd_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  uint64_t end_ = UINT64_MAX;  // where a short read found the file's end
  bool failed_ = false;
  uint64_t fetched_ = 0;
  uint64_t delivered_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;  // kReadBufferSize bytes, never cleared
};

// Writes the new archive. The first failure is kept (its errno) and every later write is
// refused, so a caller may check once after a run of writes.
class ArchiveOutput : public DeflateOutput {
 public:
  // Writes from startOffset on; owns the descriptor unless told not to. The stream seeks (and
  // patches headers on disk) when it is a regular file and seeking is allowed.
  ArchiveOutput(int fd, uint64_t startOffset, bool ownsFd = true, bool allowSeek = true);
  ~ArchiveOutput() override;

  bool Write(const uint8_t* data, size_t size) override;
  bool Write(const void* data, size_t size) { return Write(static_cast<const uint8_t*>(data), size); }
  bool IsSeekable() override { return seekable_; }

  // Rewrites bytes already written at an earlier offset (in the buffer, or on disk).
  bool Patch(uint64_t offset, const void* data, size_t size);
  // Forgets everything written from an offset on: later writes go there, and the file is cut
  // there when it is finished.
  bool Truncate(uint64_t offset);

  // Called on the writing thread when a write meets a full disk: true when it gave room back
  // (the spills of entries compressed ahead), and the write is then tried once more. A run
  // that holds nothing else on the disk meets the full disk where a sequential run meets it.
  void SetRoomMaker(std::function<bool()> makeRoom) { makeRoom_ = std::move(makeRoom); }

  uint64_t Position() const { return position_; }
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

  // Writes the buffer out, cuts the file at its end when it shrank, and flushes it to disk.
  bool FlushToDisk();
  // Closes the file (after FlushToDisk for a real archive); false when the close failed.
  bool Close();
  int Fd() const { return fd_; }

 private:
  bool FlushBuffer();
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size);

  int fd_;
  bool ownsFd_;
  bool seekable_ = false;
  uint64_t position_;        // logical end of what was written
  uint64_t bufferStart_;     // file offset of buffer_[0]
  uint64_t highWater_;       // the furthest the file on disk has been written
  std::vector<uint8_t> buffer_;
  int error_ = 0;
  std::function<bool()> makeRoom_;
};

}  // namespace vb
