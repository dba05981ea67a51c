/*
 * Runs each entry through a matcher that reads the input and a block coder that writes through the
 * bit writer, all reused between entries.
 */
#include "zip/deflate/deflater.h"

#include "zip/deflate/bit_writer.h"
#include "zip/deflate/block_coder.h"
#include "zip/deflate/matcher.h"

namespace vb {

struct Deflater::State {
  deflate::BitWriter writer;
  deflate::BlockCoder coder;
  deflate::Matcher matcher;
  DeflateObserver* observer = nullptr;
};

Deflater::Deflater() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr can delete State only where the type is complete.
Deflater::~Deflater() = default;

// Takes effect at the next entry, as the coder is handed the pointer only in Init.
void Deflater::SetObserver(DeflateObserver* observer) { state_->observer = observer; }

DeflateResult Deflater::DeflateEntry(int level, uint16_t& flags, DeflateInput& input, DeflateOutput& output) {
  DeflateResult result;
  if (level < 1 || level > 9) {
    result.code = 5;
    result.message = "bad pack level";
    return result;
  }
  // Bits are only ever added, so flags carried over from another entry keep their old ones.
  if (level == 1) flags |= 4;
  if (level == 9) flags |= 2;

  State& s = *state_;
  s.writer.Init(&output);
  s.coder.Init(level, &s.writer, s.observer);
  result.compressedSize = s.matcher.Deflate(level, input, s.coder, s.writer);
  // A failed write stops the matcher early, so compressedSize may then cover only part of the
  // entry.
  if (s.writer.Failed()) {
    result.code = 14;
    result.message = "write error on zip file";
    return result;
  }
  result.method = s.coder.storedWhole() ? 0 : 8;
  result.internalAttributes = s.coder.internalAttributes();
  return result;
}

}  // namespace vb
