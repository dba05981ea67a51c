#include "zip/deflate/block_coder.h"

#include <array>
#include <cstring>

namespace vb::deflate {

namespace {

// The extra bits of each literal/length code: none for literals and the end of block.
constexpr std::array<uint8_t, kLiteralCodes> MakeLiteralExtra() {
  std::array<uint8_t, kLiteralCodes> t{};
  for (int code = 0; code < kLengthCodes; ++code) t[kEndOfBlock + 1 + code] = kLengthExtra[code];
  return t;
}
constexpr std::array<uint8_t, kLiteralCodes> kLiteralExtra = MakeLiteralExtra();

// Walks code lengths as runs for the code length code (RFC 1951 3.2.7) and calls
// emit(symbol, extra) for each code length symbol: 0-15 a length, 16 repeat the previous length
// 3-6 times, 17 3-10 zeros, 18 11-138 zeros.
template <class Emit>
void WalkRuns(const uint8_t* lengths, int largest, Emit&& emit) {
  int previous = -1;
  int next = lengths[0];
  int count = 0;
  int maxCount = next == 0 ? 138 : 7;
  int minCount = next == 0 ? 3 : 4;
  for (int n = 0; n <= largest; ++n) {
    int current = next;
    next = n < largest ? lengths[n + 1] : -1;
    if (++count < maxCount && current == next) continue;
    if (count < minCount) {
      for (; count > 0; --count) emit(current, 0);
    } else if (current != 0) {
      if (current != previous) {
        emit(current, 0);
        --count;
      }
      emit(16, count - 3);
    } else if (count <= 10) {
      emit(17, count - 3);
    } else {
      emit(18, count - 11);
    }
    count = 0;
    previous = current;
    if (next == 0) {
      maxCount = 138;
      minCount = 3;
    } else if (current == next) {
      maxCount = 6;
      minCount = 3;
    } else {
      maxCount = 7;
      minCount = 4;
    }
  }
}

}  // namespace

void BlockCoder::Init(int level, BitWriter* writer, DeflateObserver* observer) {
  writer_ = writer;
  observer_ = observer;
  earlyEnd_ = level >= 3;
  judged_ = false;
  anyBlock_ = false;
  storedWhole_ = false;
  internalAttributes_ = 0;
  ResetBlock();
}

void BlockCoder::ResetBlock() {
  std::memset(literalFreq_, 0, sizeof literalFreq_);
  std::memset(distanceFreq_, 0, sizeof distanceFreq_);
  literalFreq_[kEndOfBlock] = 1;
  symbolCount_ = 0;
  nextCheck_ = earlyEnd_ ? kEarlyEndStep : kMaxSymbols;
  matchCount_ = 0;
}

bool BlockCoder::EndsAt(uint64_t blockInput) {
  if (symbolCount_ >= kMaxSymbols) return true;
  nextCheck_ = symbolCount_ + kEarlyEndStep < kMaxSymbols ? symbolCount_ + kEarlyEndStep : kMaxSymbols;
  return EndsEarly(blockInput);
}

bool BlockCoder::EndsEarly(uint64_t blockInput) const {
  if (matchCount_ >= symbolCount_ / 2) return false;
  uint64_t bits = uint64_t{symbolCount_} * 8;
  for (int d = 0; d < kDistanceCodes; ++d) bits += uint64_t{distanceFreq_[d]} * (5 + kDistanceExtra[d]);
  return bits / 8 < blockInput / 2;
}

// Text when the bytes 7 to 127 are at least four times as frequent as the others; bytes inside
// matches are not seen.
void BlockCoder::JudgeText() {
  uint64_t binary = 0;
  uint64_t text = 0;
  for (int n = 0; n < 7; ++n) binary += literalFreq_[n];
  for (int n = 7; n < 128; ++n) text += literalFreq_[n];
  for (int n = 128; n < 256; ++n) binary += literalFreq_[n];
  internalAttributes_ = text / 4 >= binary ? 1 : 0;
  judged_ = true;
}

void BlockCoder::ScanLengths(const uint8_t* lengths, int largest) {
  WalkRuns(lengths, largest, [this](int symbol, int) { ++codeLengthFreq_[symbol]; });
}

void BlockCoder::SendLengths(const uint8_t* lengths, int largest) {
  WalkRuns(lengths, largest, [this](int symbol, int extra) {
    writer_->Put(codeLengthCodes_[symbol], codeLengthLengths_[symbol]);
    writer_->Put(static_cast<uint64_t>(extra), kCodeLengthExtra[symbol]);
    writer_->Drain();
  });
}

void BlockCoder::SendTreeHeader(int literalCount, int distanceCount, int codeLengthCount) {
  writer_->Put(literalCount - 257, 5);
  writer_->Put(distanceCount - 1, 5);
  writer_->Put(codeLengthCount - 4, 4);
  writer_->Drain();
  for (int n = 0; n < codeLengthCount; ++n) {
    writer_->Put(codeLengthLengths_[kCodeLengthOrder[n]], 3);
    writer_->Drain();
  }
  SendLengths(literalLengths_, literalCount - 1);
  SendLengths(distanceLengths_, distanceCount - 1);
}

void BlockCoder::EncodeSymbols(const uint16_t* literalCodes, const uint8_t* literalLengths,
                               const uint16_t* distanceCodes, const uint8_t* distanceLengths) {
  for (int n = 0; n < 256; ++n) literalLengthEntry_[n] = literalCodes[n] | uint32_t{literalLengths[n]} << 24;
  for (int lc = 0; lc < 256; ++lc) {
    int code = kTables.lengthCode[lc];
    int symbol = kEndOfBlock + 1 + code;
    uint32_t bits = literalCodes[symbol] | uint32_t(lc - kTables.lengthBase[code]) << literalLengths[symbol];
    literalLengthEntry_[256 + lc] = bits | uint32_t(literalLengths[symbol] + kLengthExtra[code]) << 24;
  }
  for (int code = 0; code < kDistanceCodes; ++code) {
    distanceEntry_[code] = distanceCodes[code] | uint64_t{distanceLengths[code]} << 16 |
                           uint64_t(distanceLengths[code] + kDistanceExtra[code]) << 24 |
                           uint64_t{kTables.distanceBase[code]} << 32;
  }
  distanceEntry_[kLiteralDistanceSlot] = 0;
  distanceEntry_[kSlotMask] = 0;
  if (matchCount_ < symbolCount_ / kFewMatches) {
    SendSymbols<false>();
  } else {
    SendSymbols<true>();
  }
  BitWriter& w = *writer_;
  w.Put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
  w.Drain();
}

// Where literals and matches alternate with no pattern to predict (kOnePath), both take the same
// path: a literal sends its code and a distance part of no bits. In a block of few matches the
// branch between them is rarely mispredicted and costs less than that.
template <bool kOnePath>
void BlockCoder::SendSymbols() {
  BitWriter& w = *writer_;
  BitWriter::Cursor c = w.Open();
  const uint32_t* symbols = symbols_;
  const uint32_t* end = symbols_ + symbolCount_;
  while (symbols != end) {
    // A symbol moves the buffer position by at most kMaxSymbolBytes: the symbols of this run
    // all start before the buffer's limit, so none needs a test of its own.
    size_t room = static_cast<size_t>(w.Limit() - c.out);
    size_t run = room / kMaxSymbolBytes + 1;
    const uint32_t* stop = static_cast<size_t>(end - symbols) < run ? end : symbols + run;
    for (; symbols != stop; ++symbols) {
      uint32_t symbol = *symbols;
      if (kOnePath || (symbol & kMatchFlag) != 0) {
        // A literal's distance slot has the entry of no bits, and its distance - 1 field is 0.
        uint32_t entry = literalLengthEntry_[symbol & kEntryMask];
        uint64_t dEntry = distanceEntry_[symbol >> kSlotShift & kSlotMask];
        unsigned d = symbol >> kDistanceShift;
        uint64_t dBits = (dEntry & 0xFFFF) | (d - (dEntry >> 32)) << (dEntry >> 16 & 0xFF);
        unsigned length = entry >> 24;
        BitWriter::Put(c, (entry & 0xFFFFFF) | dBits << length, length + (dEntry >> 24 & 0xFF));
      } else {
        uint32_t entry = literalLengthEntry_[symbol & 0xFF];
        BitWriter::Put(c, entry & 0xFFFFFF, entry >> 24);
      }
      BitWriter::Drain(c);
    }
    w.Close(c);
    c = w.Open();
  }
  w.Close(c);
}

uint64_t BlockCoder::EmitBlock(const uint8_t* bytes, uint64_t size, bool last) {
  if (!judged_) JudgeText();

  int literalLargest = BuildCodeLengths(literalFreq_, kLiteralCodes, kMaxCodeBits, literalLengths_, scratch_);
  int distanceLargest = BuildCodeLengths(distanceFreq_, kDistanceCodes, kMaxCodeBits, distanceLengths_, scratch_);
  std::memset(codeLengthFreq_, 0, sizeof codeLengthFreq_);
  ScanLengths(literalLengths_, literalLargest);
  ScanLengths(distanceLengths_, distanceLargest);
  BuildCodeLengths(codeLengthFreq_, kCodeLengthCodes, kMaxCodeLengthBits, codeLengthLengths_, scratch_);
  int codeLengthCount = kCodeLengthCodes;
  while (codeLengthCount > 4 && codeLengthLengths_[kCodeLengthOrder[codeLengthCount - 1]] == 0) --codeLengthCount;

  // The block's size in bits with its own codes (tree header included) and with the fixed ones.
  uint64_t dynamicBits = 14 + 3 * codeLengthCount;
  uint64_t fixedBits = 0;
  for (int n = 0; n < kCodeLengthCodes; ++n) {
    dynamicBits += uint64_t{codeLengthFreq_[n]} * (codeLengthLengths_[n] + kCodeLengthExtra[n]);
  }
  for (int n = 0; n < kLiteralCodes; ++n) {
    uint64_t f = literalFreq_[n];
    dynamicBits += f * (literalLengths_[n] + kLiteralExtra[n]);
    fixedBits += f * (kTables.fixedLiteralLengths[n] + kLiteralExtra[n]);
  }
  for (int n = 0; n < kDistanceCodes; ++n) {
    uint64_t f = distanceFreq_[n];
    dynamicBits += f * (distanceLengths_[n] + kDistanceExtra[n]);
    fixedBits += f * (5 + kDistanceExtra[n]);
  }
  uint64_t dynamicBytes = (dynamicBits + 3 + 7) / 8;
  uint64_t fixedBytes = (fixedBits + 3 + 7) / 8;
  uint64_t best = fixedBytes <= dynamicBytes ? fixedBytes : dynamicBytes;
  unsigned final = last ? 1 : 0;

  DeflateBlockInfo::Kind kind;
  if (last && !anyBlock_ && bytes != nullptr && size <= best && writer_->OutputIsSeekable()) {
    // The entry does not shrink: its bytes go out unchanged and the entry becomes a stored one.
    // This needs the bytes still in the window; a one-block entry that has outgrown the window
    // is sent with codes like any other block rather than failing the run.
    kind = DeflateBlockInfo::Kind::kEntryStored;
    writer_->PutStoredBytes(bytes, size, false);
    storedWhole_ = true;
  } else if (bytes != nullptr && size + 4 <= best && size <= 0xFFFF) {
    kind = DeflateBlockInfo::Kind::kStored;
    writer_->Put(final, 3);
    writer_->PutStoredBytes(bytes, size, true);
  } else if (fixedBytes == best) {
    kind = DeflateBlockInfo::Kind::kFixed;
    writer_->Put(final | 1 << 1, 3);
    EncodeSymbols(kTables.fixedLiteralCodes.data(), kTables.fixedLiteralLengths.data(),
                  kTables.fixedDistanceCodes.data(), kFixedDistanceLengths);
  } else {
    kind = DeflateBlockInfo::Kind::kDynamic;
    AssignCodes(literalLengths_, kLiteralCodes, literalCodes_);
    AssignCodes(distanceLengths_, kDistanceCodes, distanceCodes_);
    AssignCodes(codeLengthLengths_, kCodeLengthCodes, codeLengthCodes_);
    writer_->Put(final | 2 << 1, 3);
    SendTreeHeader(literalLargest + 1, distanceLargest + 1, codeLengthCount);
    EncodeSymbols(literalCodes_, literalLengths_, distanceCodes_, distanceLengths_);
  }
  anyBlock_ = true;

  if (observer_ != nullptr) {
    DeflateBlockInfo info;
    info.kind = kind;
    info.last = last;
    info.inputBytes = size;
    info.symbols = symbolCount_;
    info.matches = matchCount_;
    observedBytes_.resize(symbolCount_);
    observedDistances_.resize(symbolCount_);
    for (uint32_t i = 0; i < symbolCount_; ++i) {
      uint32_t symbol = symbols_[i];
      bool match = (symbol & kMatchFlag) != 0;
      observedBytes_[i] = static_cast<uint8_t>(symbol);
      observedDistances_[i] = static_cast<uint16_t>(match ? (symbol >> kDistanceShift) + 1 : 0);
    }
    info.symbolBytes = observedBytes_.data();
    info.symbolDistances = observedDistances_.data();
    info.literalLengths = literalLengths_;
    info.distanceLengths = distanceLengths_;
    info.codeLengthLengths = codeLengthLengths_;
    observer_->OnBlock(info);
  }

  ResetBlock();
  if (last) writer_->AlignToByte();
  return writer_->BytesWritten();
}

}  // namespace vb::deflate
