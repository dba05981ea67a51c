#pragma once
// The LZ77 half of the deflater: a 32 KiB sliding window searched through hash chains of
// three-byte strings. Levels 1 to 3 take the first good match (fast variant); levels 4 to 9
// hold each match back while the next position is tried (lazy variant).
#include <cstdint>
#include <type_traits>

#include "zip/deflate/bit_writer.h"
#include "zip/deflate/block_coder.h"
#include "zip/deflate/deflater.h"

namespace vb::deflate {

struct LevelConfig {
  unsigned chainCutLength;  // a previous match this long quarters the chain budget
  unsigned lazyLimit;       // fast: longest match whose strings are inserted; lazy: no search
                            // behind a match this long
  unsigned stopLength;      // a match this long ends the search
  unsigned chainLimit;      // candidates tried at most
  bool lazy;
};

// Indexed by level 1 .. 9.
inline constexpr LevelConfig kLevelConfig[10] = {
    {0, 0, 0, 0, false},        {4, 4, 8, 4, false},       {4, 5, 16, 8, false},
    {4, 6, 32, 32, false},      {4, 4, 16, 16, true},      {8, 16, 32, 32, true},
    {8, 16, 128, 128, true},    {8, 32, 128, 256, true},   {32, 128, 258, 1024, true},
    {32, 258, 258, 4096, true},
};

class Matcher {
 public:
  static constexpr unsigned kWindowHalf = 32768;
  static constexpr unsigned kWindowSize = 2 * kWindowHalf;
  static constexpr unsigned kLookahead = kMaxMatch + kMinMatch + 1;  // kept ahead while input remains
  static constexpr unsigned kMaxDistance = kWindowHalf - kLookahead;  // 32506
  static_assert(kMaxDistance <= BlockCoder::kMaxDistance);
  static constexpr unsigned kTooFar = 4096;  // a 3-byte match farther back is not worth it (lazy)
  static constexpr unsigned kHashMask = 0x7FFF;
  // Walks this long repay the paired table's extra load per insertion (the fast variant's
  // shorter ones do not), and walks of kQuadChainLimit the four-link table's doubled size.
  static constexpr unsigned kPairedChainLimit = 32;
  static constexpr unsigned kQuadChainLimit = 128;

  // Compresses the whole input at a level from 1 to 9 through the coder, which must have been
  // started. Returns the entry's compressed size; stops early when the writer fails.
  uint64_t Deflate(int level, DeflateInput& input, BlockCoder& coder, BitWriter& writer);

 private:
  // The hash of the three bytes at a position: each byte shifts the earlier ones 5 bits up, so
  // that only these three remain in the 15 bits. Computed from the bytes themselves rather than
  // rolled from the previous position's, so that consecutive insertions do not wait on each other.
  unsigned Hash(unsigned position) const {
    const uint8_t* p = window_ + position;
    return ((unsigned{p[0]} << 10) ^ (unsigned{p[1]} << 5) ^ p[2]) & kHashMask;
  }
  // The chain table's word for kLinks links per position.
  template <int kLinks>
  using LinkWord = std::conditional_t<kLinks == 1, uint16_t, std::conditional_t<kLinks == 2, uint32_t, uint64_t>>;
  template <int kLinks>
  LinkWord<kLinks>* Links() {
    if constexpr (kLinks == 1) return chain_;
    else if constexpr (kLinks == 2) return links_;
    else return quads_;
  }
  // Lane k (from 0) of a position's links: its (k+1)-th predecessor with the same hash.
  template <class Word>
  static unsigned Lane(Word links, int k) {
    return static_cast<unsigned>(links >> (16 * k)) & 0xFFFF;
  }
  // Puts the string at position at the head of its hash chain; returns the previous head. In
  // the wider tables the position also gets the old head's own links, one lane up.
  template <int kLinks>
  unsigned Insert(unsigned position) {
    return Insert<kLinks>(position, Hash(position));
  }
  template <int kLinks>
  unsigned Insert(unsigned position, unsigned hash) {
    unsigned head = head_[hash];
    LinkWord<kLinks>* links = Links<kLinks>();
    if constexpr (kLinks == 1) {
      links[position] = static_cast<uint16_t>(head);
    } else {
      links[position] = static_cast<LinkWord<kLinks>>(head | LinkWord<kLinks>{links[head]} << 16);
    }
    head_[hash] = static_cast<uint16_t>(position);
    return head;
  }
  template <int kLinks>
  unsigned NextLink(unsigned position) {
    return Lane(Links<kLinks>()[position], 0);
  }
  // The position a link must lie beyond to be in reach of the cursor's string.
  static unsigned ReachLimit(unsigned cursor) { return cursor > kMaxDistance ? cursor - kMaxDistance : 0; }
  uint64_t BlockInput() const { return static_cast<uint64_t>(int64_t{cursor_} - blockStart_); }
  // The longest match, at least previousLength and at most the bytes ahead, along the chain
  // that starts at candidate; sets matchPosition_ when it finds a longer one. Inlined into both
  // variants: a call would cost more than the short searches of levels 1 to 3, and in the lazy
  // one spill the loop's state around every search. kLinks is the chain table's links per
  // position.
  template <int kLinks>
  unsigned FindMatchInline(unsigned candidate, unsigned previousLength, unsigned cursor, unsigned ahead);
  // The same search for the walks of at most kShortChain candidates that end at a match of
  // kShortStop bytes, inserting the strings of matches up to kShortInsert bytes (level 1), found
  // without a branch per candidate.
  unsigned FindShortMatch(unsigned candidate, unsigned cursor, unsigned ahead);
  static constexpr unsigned kShortChain = 4;
  static constexpr unsigned kShortStop = 8;
  static constexpr unsigned kShortInsert = 4;  // the longest match whose strings are inserted
  void RefillWindow();
  void Slide();
  bool EmitBlock(bool last);
  template <int kLinks, bool kShort = false>
  void DeflateFast();
  template <int kLinks>
  void DeflateLazy();

  LevelConfig config_{};
  int linksPerPosition_ = 1;  // the chains are in chain_ (1), links_ (2) or quads_ (4)
  DeflateInput* input_ = nullptr;
  BlockCoder* coder_ = nullptr;
  BitWriter* writer_ = nullptr;
  uint64_t compressed_ = 0;

  unsigned cursor_ = 0;
  unsigned matchPosition_ = 0;
  int64_t blockStart_ = 0;  // negative once the window has slid past the block's start
  unsigned bytesAhead_ = 0;
  bool inputEnded_ = false;

  // Two window halves, then room for the word-wide comparisons that run past the valid bytes.
  uint8_t window_[kWindowSize + 512];
  uint16_t head_[kHashMask + 1];   // most recent position of each hash; 0 is none
  // The hash chains, indexed by window position. A chain walk is a series of dependent loads:
  // longer walks keep two or four links per position in 16-bit lanes (the previous position
  // with the same hash in the lowest, the one before that in the next, and so on) and so wait
  // half or a quarter as often. The short walks of levels 1 and 2 would not repay the
  // insertion's extra load, and keep one; those of levels 3 to 5 would not repay the four-link
  // table's 512 KiB (more cache misses, twice the sliding). A lane is meaningful only while the
  // lanes below it are real positions. The entry's level picks the table; a link is followed
  // only after the entry wrote it.
  union {
    uint16_t chain_[kWindowSize];
    uint32_t links_[kWindowSize];
    uint64_t quads_[kWindowSize];
  };
};

}  // namespace vb::deflate
