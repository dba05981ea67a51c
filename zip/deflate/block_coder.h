#pragma once
// The Huffman half of the deflater: collects the matcher's literals and matches, decides when a
// block ends, picks the smallest form for each block (stored, fixed or dynamic codes, or the
// whole entry written unchanged) and writes it.
#include <cstdint>
#include <vector>

#include "zip/deflate/bit_writer.h"
#include "zip/deflate/deflate_tables.h"
#include "zip/deflate/deflater.h"
#include "zip/deflate/huffman.h"

namespace vb::deflate {

class BlockCoder {
 public:
  // A block ends at this many symbols at the latest.
  static constexpr uint32_t kMaxSymbols = 32767;
  // A block with fewer matches than one symbol in kFewMatches sends its symbols with a branch on
  // their kind.
  static constexpr uint32_t kFewMatches = 8;
  // The farthest match distance: the coder takes the distance index of distance 32768, which
  // would be this + 128, for a literal's (distance - 1 is 0x7FFF for both).
  static constexpr unsigned kMaxDistance = 32640;

  // Starts an entry. From level 3 on a block may also end early, when its matches show that the
  // data has changed character.
  void Init(int level, BitWriter* writer, DeflateObserver* observer);

  // Record a literal, or a match of distance 1 .. kMaxDistance and length - 3. `blockInput` is the
  // number of input bytes the block covers so far. Both answer whether the block must end now.
  bool RecordLiteral(uint8_t byte, uint64_t blockInput) {
    symbols_[symbolCount_] = byte | kLiteralDistanceSlot << kSlotShift;
    ++literalFreq_[byte];
    return Recorded(blockInput);
  }
  bool RecordMatch(unsigned distance, unsigned lengthMinus3, uint64_t blockInput) {
    unsigned code = static_cast<unsigned>(DistanceCode(distance - 1));
    symbols_[symbolCount_] = (kMatchFlag | lengthMinus3) | code << kSlotShift | (distance - 1) << kDistanceShift;
    ++literalFreq_[kEndOfBlock + 1 + kTables.lengthCode[lengthMinus3]];
    ++distanceFreq_[code];
    ++matchCount_;
    return Recorded(blockInput);
  }

  // Writes the block. `bytes` are the block's input bytes when they are all still in the
  // window, else null; `size` is their count. Returns the entry's compressed bytes so far.
  uint64_t EmitBlock(const uint8_t* bytes, uint64_t size, bool last);

  int internalAttributes() const { return internalAttributes_; }
  bool storedWhole() const { return storedWhole_; }

 private:
  // From level 3 on, whether the block ends early is asked every kEarlyEndStep symbols.
  static constexpr uint32_t kEarlyEndStep = 0x1000;
  bool Recorded(uint64_t blockInput) {
    if (++symbolCount_ < nextCheck_) return false;
    return EndsAt(blockInput);
  }
  bool EndsAt(uint64_t blockInput);
  bool EndsEarly(uint64_t blockInput) const;
  void ResetBlock();
  void JudgeText();
  void ScanLengths(const uint8_t* lengths, int largest);
  void SendLengths(const uint8_t* lengths, int largest);
  void SendTreeHeader(int literalCount, int distanceCount, int codeLengthCount);
  void EncodeSymbols(const uint16_t* literalCodes, const uint8_t* literalLengths,
                     const uint16_t* distanceCodes, const uint8_t* distanceLengths);
  template <bool kOnePath>
  void SendSymbols();

  BitWriter* writer_ = nullptr;
  DeflateObserver* observer_ = nullptr;
  bool earlyEnd_ = false;
  bool judged_ = false;
  bool anyBlock_ = false;
  bool storedWhole_ = false;
  int internalAttributes_ = 0;

  uint32_t symbolCount_ = 0;
  uint32_t nextCheck_ = 0;  // the symbol count at which Recorded() next asks EndsAt()
  uint32_t matchCount_ = 0;
  // Per symbol, packed: the index of its literal/length entry (the literal, or 256 + length - 3)
  // in the low 9 bits, its distance code in the next 5 (kLiteralDistanceSlot for a literal) and
  // its distance - 1 above them.
  static constexpr uint32_t kEntryMask = 0x1FF;
  static constexpr uint32_t kMatchFlag = 0x100;  // in the entry index: 256 + length - 3
  static constexpr unsigned kSlotShift = 9;
  static constexpr uint32_t kSlotMask = 0x1F;
  static constexpr unsigned kDistanceShift = 14;
  static constexpr uint32_t kLiteralDistanceSlot = kDistanceCodes;
  // The most whole bytes one symbol adds to the output: 15 + 5 bits of length, 15 + 13 of
  // distance and 7 left over from before.
  static constexpr size_t kMaxSymbolBytes = (15 + 5 + 15 + 13 + 7) / 8;
  uint32_t symbols_[kMaxSymbols + 1];

  uint32_t literalFreq_[kLiteralCodes];
  uint32_t distanceFreq_[kDistanceCodes];
  uint32_t codeLengthFreq_[kCodeLengthCodes];
  uint8_t literalLengths_[kLiteralCodes];
  uint8_t distanceLengths_[kDistanceCodes];
  uint8_t codeLengthLengths_[kCodeLengthCodes];
  uint16_t literalCodes_[kLiteralCodes];
  uint16_t distanceCodes_[kDistanceCodes];
  uint16_t codeLengthCodes_[kCodeLengthCodes];
  // The block's codes ready to send, each entry the bits (low 24) and their count (high 8): per
  // literal, then per match length - 3 the length code with its extra bits. Per distance code the
  // code (low 16 bits), its bit count (next 8), that count with the extra bits' (next 8) and the
  // code's first distance - 1 (high 32): one load for what would be three after the code's own.
  // A literal's slot, kLiteralDistanceSlot, sends no bits.
  uint32_t literalLengthEntry_[512];
  uint64_t distanceEntry_[kSlotMask + 1];
  HuffmanScratch scratch_;
  // The symbols in the observer's form, made only where there is an observer.
  std::vector<uint8_t> observedBytes_;
  std::vector<uint16_t> observedDistances_;
};

}  // namespace vb::deflate
