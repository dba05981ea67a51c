#pragma once
// The deflate compressor: an LZ77 matcher and a Huffman block coder (RFC 1951) in one reusable
// object. Allocate one per run; it resets itself for every entry and allocates nothing after
// construction (but for an observer's copy of each block's symbols).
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
  const char* message = nullptr;  // with a nonzero code: "bad pack level", "write error on zip file"
  uint64_t compressedSize = 0;  // bytes written for the entry
  int method = 8;               // 8, or 0 when the whole entry was written stored instead
  int internalAttributes = 0;   // 1 when the data was judged text, 0 binary
};

// What one block of an entry became, for tests and tools that look inside the coder.
struct DeflateBlockInfo {
  enum class Kind { kEntryStored, kStored, kFixed, kDynamic };
  Kind kind = Kind::kDynamic;
  bool last = false;
  uint64_t inputBytes = 0;   // the input bytes the block covers
  uint32_t symbols = 0;      // literals and matches recorded
  uint32_t matches = 0;
  // The recorded symbols: per symbol the literal byte or the match length - 3, and the
  // distance, 0 for a literal.
  const uint8_t* symbolBytes = nullptr;
  const uint16_t* symbolDistances = nullptr;
  // The block's dynamic codes (sent only for kDynamic): 286 literal/length lengths, 30 distance
  // lengths, 19 code length code lengths.
  const uint8_t* literalLengths = nullptr;
  const uint8_t* distanceLengths = nullptr;
  const uint8_t* codeLengthLengths = nullptr;
};

class DeflateObserver {
 public:
  virtual ~DeflateObserver() = default;
  virtual void OnBlock(const DeflateBlockInfo& block) = 0;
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

  // Told about every block written from now on; null for none.
  void SetObserver(DeflateObserver* observer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vb
