/*
 * Runs a deflater over a byte vector and keeps what it wrote, with optional small input pieces and
 * a size limit past which writes fail. A recorder copies each reported block into vectors of its
 * own, so symbols and code lengths can be studied after the run. Raw streams can be wrapped in a
 * ZIP archive with freshly computed CRCs, and seeded generators supply repeatable sample data.
 */
#include "tests/deflate/deflate_harness.h"

#include <fstream>
#include <iterator>
#include <random>

namespace vbtest {

// Returns 0 once the data is used up: 10 bytes with a chunk of 4 arrive as 4, 4, 2, then 0.
size_t MemoryInput::ReadInputChunk(uint8_t* buffer, size_t size) {
  size_t n = std::min(size, data_.size() - pos_);
  if (chunk_ != 0) n = std::min(n, chunk_);
  std::copy(data_.begin() + pos_, data_.begin() + pos_ + n, buffer);
  pos_ += n;
  return n;
}

bool MemoryOutput::Write(const uint8_t* data, size_t size) {
  // A write goes in whole or not at all: with a limit of 10 and 8 bytes held, 3 more are refused
  // but 2 still fit.
  if (bytes.size() + size > failAfter_) return false;
  bytes.insert(bytes.end(), data, data + size);
  return true;
}

Deflated DeflateBytes(vb::Deflater& deflater, const Bytes& data, int level, bool seekable, size_t chunk) {
  MemoryInput input(data, chunk);
  MemoryOutput output(seekable);
  Deflated d;
  d.result = deflater.DeflateEntry(level, d.flags, input, output);
  d.bytes = std::move(output.bytes);
  return d;
}

void BlockRecorder::OnBlock(const vb::DeflateBlockInfo& b) {
  BlockRecord r;
  r.kind = b.kind;
  r.last = b.last;
  r.inputBytes = b.inputBytes;
  r.matches = b.matches;
  r.symbolBytes.assign(b.symbolBytes, b.symbolBytes + b.symbols);
  r.symbolDistances.assign(b.symbolDistances, b.symbolDistances + b.symbols);
  r.literalLengths.assign(b.literalLengths, b.literalLengths + 286);
  r.distanceLengths.assign(b.distanceLengths, b.distanceLengths + 30);
  r.codeLengthLengths.assign(b.codeLengthLengths, b.codeLengthLengths + 19);
  blocks.push_back(std::move(r));
}

uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the reflected
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

namespace {

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// Local headers and data go to out while the directory entries gather in central, which is
// appended last. Sizes and offsets are plain 32-bit fields and the member count has 16 bits, so
// larger archives do not fit.
Bytes MakeZip(const std::vector<ZipMember>& members) {
  const uint32_t dosTime = 0;
  // Years since 1980 from bit 9, month from bit 5, day below: 40 * 512 + 32 + 1 = 0x5021, 1
  // January 2020.
  const uint32_t dosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
  Bytes out;
  Bytes central;
  for (const ZipMember& m : members) {
    // Taken before the local header is written, because the directory entry must point at that
    // header.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(*m.content);
    uint16_t version = m.method == 8 ? 20 : 10;
    Put32(out, 0x04034b50);
    Put16(out, version);
    Put16(out, 0);
    Put16(out, m.method);
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(m.data->size()));
    Put32(out, static_cast<uint32_t>(m.content->size()));
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put16(out, 0);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.data->begin(), m.data->end());

    Put32(central, 0x02014b50);
    Put16(central, version);
    Put16(central, version);
    Put16(central, 0);
    Put16(central, m.method);
    Put16(central, dosTime);
    Put16(central, dosDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(m.data->size()));
    Put32(central, static_cast<uint32_t>(m.content->size()));
    Put16(central, static_cast<uint32_t>(m.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central.insert(central.end(), m.name.begin(), m.name.end());
  }
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

Bytes RandomBytes(size_t size, uint32_t seed, int low, int high) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(low, high);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(dist(rng));
  return out;
}

// The seed is fixed, so a shorter text is a prefix of a longer one; the last word is cut to hit
// the size exactly.
Bytes Text(size_t size) {
  static const char* const words[] = {"backup", "archive", "the", "of", "directory", "file", "and",
                                      "compressed", "a", "window", "match", "is", "to", "deflate",
                                      "entry", "header", "drive", "in", "level", "block"};
  std::mt19937 rng(7);
  Bytes out;
  size_t line = 0;
  while (out.size() < size) {
    const char* w = words[rng() % 20];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    if (++line % 12 == 0) {
      out.push_back('\n');
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// A file that cannot be opened gives an empty vector, which AProgram takes as the cue to try its
// next path.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes AProgram() {
  for (const char* p : {"/usr/bin/ls", "/bin/ls", "/usr/bin/env"}) {
    Bytes b = ReadFileBytes(p);
    if (!b.empty()) return b;
  }
  return ReadFileBytes("/proc/self/exe");
}

}  // namespace vbtest
