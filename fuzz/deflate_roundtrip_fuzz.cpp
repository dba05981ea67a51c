// The deflater on any bytes: at every level, in chunks of any size, over inputs long enough for
// the window to slide, its stream inflates (by zlib) to exactly the input, and never grows past
// the stored form's size by more than the block framing.
//
// The first byte picks the level, the second the chunk size of the reads, the third how often
// the rest is repeated (each copy with one byte changed, so that matches end early and the hash
// chains grow long).
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zip/deflate/deflater.h"

namespace {

struct Input : vb::DeflateInput {
  const std::vector<uint8_t>* data = nullptr;
  size_t chunk = 0;
  size_t pos = 0;
  size_t ReadInputChunk(uint8_t* buffer, size_t size) override {
    size_t n = std::min({size, chunk, data->size() - pos});
    if (n > 0) std::memcpy(buffer, data->data() + pos, n);  // an empty vector has no data()
    pos += n;
    return n;
  }
};

struct Output : vb::DeflateOutput {
  std::vector<uint8_t> bytes;
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  bool IsSeekable() override { return false; }  // never the whole-entry stored form
};

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
  std::vector<uint8_t> out(expected + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END || z.avail_in != 0) std::abort();
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

vb::Deflater& SharedDeflater() {
  // One deflater for the whole run, as the engine keeps one: nothing may carry over.
  static vb::Deflater deflater;
  return deflater;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int level = 1 + data[0] % 9;
  size_t chunk = data[1] < 16 ? 1 + data[1] : 256u * data[1];
  unsigned copies = 1 + data[2] % 8;
  std::vector<uint8_t> input;
  for (unsigned c = 0; c < copies; ++c) {
    size_t at = input.size();
    input.insert(input.end(), data + 3, data + size);
    if (c > 0 && size > 3) input[at + (c * 7919) % (size - 3)] ^= static_cast<uint8_t>(c);
  }

  Input in;
  in.data = &input;
  in.chunk = chunk;
  Output out;
  uint16_t flags = 0;
  vb::DeflateResult result = SharedDeflater().DeflateEntry(level, flags, in, out);
  if (result.code != 0 || result.method != 8 || result.compressedSize != out.bytes.size()) std::abort();
  // A block that would grow goes out stored, at 5 bytes of framing; one whose bytes have left
  // the window holds matches that pay for its codes.
  if (out.bytes.size() > input.size() + input.size() / 1000 + 5 * (input.size() / 32767 + 1) + 64) std::abort();
  if (Inflate(out.bytes, input.size()) != input) std::abort();
  return 0;
}
