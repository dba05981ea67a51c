#pragma once
// The deflate compressor: an LZ77 matcher and a Huffman block coder (RFC 1951) in one reusable
// object. Allocate one per run; it resets itself for every entry and allocates nothing after
// construction.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vb {

// Where the deflater reads an entry's bytes from. Returns the count delivered into the start of
// the buffer; 0 at the end of the input (a failed read also ends the input).
class DeflateInput {
 public:
  virtual ~DeflateInput() = default;
  virtual size_t ReadInputChunk(uint8_t* buffer, size_t size) = 0;
};

// Where the compressed bytes go: the archive stream.
class DeflateOutput {
 public:
  virtual ~DeflateOutput() = default;
  // Writes all bytes; false on a write failure.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // True when the stream can step back and forth (a file, not a pipe).
  virtual bool IsSeekable() = 0;
};

struct DeflateResult {
  int code = 0;                 // 0, or a result code of the engine (5 bad level, 14 write error)
  uint64_t compressedSize = 0;  // bytes written for the entry
  int method = 8;               // 8, or 0 when the whole entry was written stored instead
  int internalAttributes = 0;   // 1 when the data was judged text, 0 binary
};

class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses one entry's whole input at a level from 1 to 9. Sets bit 2 of flags for level 1
  // and bit 1 for level 9, as the general purpose flags of the entry want them.
  DeflateResult DeflateEntry(int level, uint16_t& flags, DeflateInput& input, DeflateOutput& output);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vb
