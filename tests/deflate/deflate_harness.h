#pragma once
// Runs the deflater on bytes in memory, and wraps raw deflate streams for the outside readers.
#include <cstdint>
#include <string>
#include <vector>

#include "zip/deflate/deflater.h"

namespace vbtest {

using Bytes = std::vector<uint8_t>;

// Delivers the bytes in chunks of at most chunk bytes (0: as much as is asked for).
class MemoryInput : public vb::DeflateInput {
 public:
  explicit MemoryInput(const Bytes& data, size_t chunk = 0) : data_(data), chunk_(chunk) {}
  size_t ReadInputChunk(uint8_t* buffer, size_t size) override;

 private:
  const Bytes& data_;
  size_t chunk_;
  size_t pos_ = 0;
};

class MemoryOutput : public vb::DeflateOutput {
 public:
  explicit MemoryOutput(bool seekable = true, size_t failAfter = SIZE_MAX)
      : seekable_(seekable), failAfter_(failAfter) {}
  bool Write(const uint8_t* data, size_t size) override;
  bool IsSeekable() override { return seekable_; }
  Bytes bytes;

 private:
  bool seekable_;
  size_t failAfter_;  // writes fail once this many bytes would be exceeded
};

struct Deflated {
  vb::DeflateResult result;
  uint16_t flags = 0;
  Bytes bytes;
};

Deflated DeflateBytes(vb::Deflater& deflater, const Bytes& data, int level, bool seekable = true,
                      size_t chunk = 0);

// Records every block the deflater writes, with a copy of its symbols and code lengths.
struct BlockRecord {
  vb::DeflateBlockInfo::Kind kind;
  bool last;
  uint64_t inputBytes;
  uint32_t matches;
  std::vector<uint8_t> symbolBytes;
  std::vector<uint16_t> symbolDistances;
  std::vector<uint8_t> literalLengths;    // 286
  std::vector<uint8_t> distanceLengths;   // 30
  std::vector<uint8_t> codeLengthLengths; // 19
};

class BlockRecorder : public vb::DeflateObserver {
 public:
  void OnBlock(const vb::DeflateBlockInfo& block) override;
  std::vector<BlockRecord> blocks;
};

uint32_t Crc32(const Bytes& data);

struct ZipMember {
  std::string name;
  int method;            // 0 stored, 8 deflated
  const Bytes* data;     // what the member holds in the archive
  const Bytes* content;  // the bytes it extracts to
};

// A plain archive of the members, as any reader understands it.
Bytes MakeZip(const std::vector<ZipMember>& members);

// Deterministic sample data.
Bytes RandomBytes(size_t size, uint32_t seed, int low = 0, int high = 255);
Bytes Text(size_t size);
Bytes ReadFileBytes(const std::string& path);
// The bytes of a program of the system (/usr/bin/ls where there is one).
Bytes AProgram();

}  // namespace vbtest
