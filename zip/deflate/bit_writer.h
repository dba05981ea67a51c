#pragma once
// Writes a deflate bit stream, least significant bit first, through a 64-bit accumulator into
// an output buffer that goes to the archive stream whenever it fills.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zip/deflate/deflater.h"

namespace vb::deflate {

class BitWriter {
 public:
  static constexpr size_t kBufferSize = 32768;

  // The accumulator and the buffer position taken out into locals, for loops that write many
  // codes: kept in the object, they would be reloaded after every byte stored into the buffer.
  struct Cursor {
    uint64_t bits;
    unsigned count;
    uint8_t* out;
  };

  void Init(DeflateOutput* output) {
    output_ = output;
    bits_ = 0;
    count_ = 0;
    fill_ = 0;
    written_ = 0;
    failed_ = false;
  }

  // Appends the low `length` bits of value. At most 56 bits may be pending after the call, and
  // Drain() must follow before more than 56 bits have gathered.
  void Put(uint64_t value, unsigned length) {
    bits_ |= value << count_;
    count_ += length;
  }

  // Moves the whole bytes of the accumulator into the buffer; fewer than 8 bits stay behind.
  void Drain() {
    Cursor c = Open();
    Drain(c);
    Close(c);
  }

  Cursor Open() { return {bits_, count_, buffer_ + fill_}; }
  void Close(const Cursor& c) {
    bits_ = c.bits;
    count_ = c.count;
    fill_ = static_cast<size_t>(c.out - buffer_);
    if (fill_ >= kBufferSize) FlushBuffer();
  }
  const uint8_t* Limit() const { return buffer_ + kBufferSize; }
  static void Put(Cursor& c, uint64_t value, unsigned length) {
    c.bits |= value << c.count;
    c.count += length;
  }
  // Whole bytes from the accumulator to the buffer (eight are stored, the whole ones counted).
  static void Drain(Cursor& c) {
    uint64_t le = c.bits;
    if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
    std::memcpy(c.out, &le, 8);
    c.out += c.count >> 3;
    c.bits >>= c.count & ~7u;
    c.count &= 7;
  }

  // Pads to a byte boundary with zero bits and hands everything to the stream.
  void AlignToByte() {
    Drain();
    if (count_ > 0) buffer_[fill_++] = static_cast<uint8_t>(bits_);
    bits_ = 0;
    count_ = 0;
    FlushBuffer();
  }

  // Aligns, then writes the bytes unchanged, with a stored block's LEN and NLEN before them when
  // header is set.
  void PutStoredBytes(const uint8_t* data, size_t size, bool header) {
    AlignToByte();
    if (header) {
      uint8_t h[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                      static_cast<uint8_t>(~size), static_cast<uint8_t>(~size >> 8)};
      Write(h, 4);
    }
    Write(data, size);
  }

  void FlushBuffer() {
    Write(buffer_, fill_);
    fill_ = 0;
  }

  // Bytes handed to the stream or waiting in the buffer; whole bytes only.
  uint64_t BytesWritten() const { return written_ + fill_ + (count_ >> 3); }
  bool Failed() const { return failed_; }
  bool OutputIsSeekable() const { return output_->IsSeekable(); }

 private:
  void Write(const uint8_t* data, size_t size) {
    if (size == 0 || failed_) return;
    if (!output_->Write(data, size)) failed_ = true;
    written_ += size;
  }

  uint64_t bits_ = 0;
  unsigned count_ = 0;
  size_t fill_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
  DeflateOutput* output_ = nullptr;
  uint8_t buffer_[kBufferSize + 16];
};

}  // namespace vb::deflate
