// The deflater's matches against a plain matcher written here from the description of the
// algorithm, with none of the fast paths: a rolling hash, one chain table indexed by position
// AND 0x7FFF, byte-by-byte comparisons, every candidate tested in full. Walking several links per
// load, pre-tests and pipelined loads must change what the search costs, never what it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/deflate/deflate_harness.h"

namespace vbtest {
namespace {

// Lengths 3 to 258 fit the byte as 0 to 255. This is the form in which the deflater reports its
// symbols, so the two lists compare directly.
struct Symbol {
  uint16_t distance;  // 0 for a literal
  uint8_t value;      // the literal, or the match length - 3
  bool operator==(const Symbol&) const = default;
};

// chainLimit bounds the candidates tried, quartered once the length to beat reaches
// chainCutLength; a match of stopLength ends the search. In lazy mode a held match of lazyLimit or
// more suppresses the next search; in fast mode lazyLimit is the longest match whose inner
// positions are all inserted.
struct Limits {
  unsigned chainCutLength, lazyLimit, stopLength, chainLimit;
  bool lazy;
};

// By level, as designed.
constexpr Limits kLimits[10] = {
    {0, 0, 0, 0, false},     {4, 4, 8, 4, false},      {4, 5, 16, 8, false},   {4, 6, 32, 32, false},
    {4, 4, 16, 16, true},    {8, 16, 32, 32, true},    {8, 16, 128, 128, true}, {8, 32, 128, 256, true},
    {32, 128, 258, 1024, true}, {32, 258, 258, 4096, true},
};

// Good for one Run, since nothing is reset, and the input must outlive it because only a reference
// is kept.
class PlainMatcher {
 public:
  PlainMatcher(const Bytes& input, int level) : input_(input), limits_(kLimits[level]) {}

  std::vector<Symbol> Run() {
    Refill();
    if (ahead_ >= 2) {
      // Primes the hash with two bytes; Insert adds the third.
      hash_ = window_[0];
      hash_ = ((hash_ << 5) ^ window_[1]) & kMask;
    }
    limits_.lazy ? Lazy() : Fast();
    return symbols_;
  }

 private:
  // kMaxDistance is kHalf - kLookahead, 32768 - 262.
  static constexpr unsigned kHalf = 32768, kMask = 0x7FFF, kMaxDistance = 32506, kLookahead = 262;

  void Refill() {
    while (ahead_ < kLookahead && !ended_) {
      if (cursor_ >= kHalf + kMaxDistance) Slide();
      // At least 2 here: the cursor is below 65274 and fewer than 262 bytes are ahead. So n is 0
      // only when the input is used up.
      size_t room = 2 * kHalf - ahead_ - cursor_;
      size_t n = std::min(room, input_.size() - read_);
      std::copy_n(input_.begin() + static_cast<ptrdiff_t>(read_), n, window_.begin() + cursor_ + ahead_);
      read_ += n;
      if (n == 0) {
        ended_ = true;
        // Insert hashes up to two bytes past the end of the data; they must be zeros, not
        // leftovers from before a slide.
        std::fill(window_.begin() + cursor_ + ahead_, window_.end(), 0);
      }
      ahead_ += static_cast<unsigned>(n);
    }
  }
  void Slide() {
    std::copy_n(window_.begin() + kHalf, kHalf, window_.begin());
    cursor_ -= kHalf;
    // May wrap below zero, harmlessly: a match position is only used in a subtraction from the
    // cursor, which moved by the same amount.
    matchPosition_ -= kHalf;
    // Positions that left the window become 0, which also means no candidate, so no match ever
    // starts at position 0. Chain slots stay put, as p and p - 32768 share the same low 15 bits.
    for (uint16_t& v : head_) v = static_cast<uint16_t>(v >= kHalf ? v - kHalf : 0);
    for (uint16_t& v : chain_) v = static_cast<uint16_t>(v >= kHalf ? v - kHalf : 0);
  }
  // Positions must come in sequence, because the hash rolls: three shifts of 5 bits push older
  // bytes out of its 15 bits. Returns the previous position with the same hash.
  unsigned Insert(unsigned p) {
    hash_ = ((hash_ << 5) ^ window_[p + 2]) & kMask;
    unsigned head = head_[hash_];
    chain_[p & kMask] = static_cast<uint16_t>(head);
    head_[hash_] = static_cast<uint16_t>(p);
    return head;
  }
  // Returns a length above previous only if a candidate beats it, and only then moves
  // matchPosition_. Near the end of the input the result is capped at the bytes left.
  unsigned Find(unsigned candidate, unsigned previous) {
    unsigned budget = limits_.chainLimit;
    if (previous >= limits_.chainCutLength) budget >>= 2;
    unsigned most = std::min(ahead_, 258u);
    unsigned best = previous;
    if (best >= most) return most;
    unsigned limit = cursor_ > kMaxDistance ? cursor_ - kMaxDistance : 0;
    unsigned stop = std::min(limits_.stopLength, most);
    const uint8_t* scan = window_.data() + cursor_;
    do {
      const uint8_t* match = window_.data() + candidate;
      unsigned length = 0;
      while (length < most && match[length] == scan[length]) ++length;
      // Strictly longer, so among equal lengths the nearest candidate wins.
      if (length > best) {
        best = length;
        matchPosition_ = candidate;
        if (length >= stop) break;
      }
      // The slot still belongs to this candidate, since it would be reused only 32768 positions
      // later. The first candidate may lie exactly 32506 back, but a linked one must be nearer: at
      // cursor 40000 the limit is 7494, and 7495 is the oldest link followed.
      candidate = chain_[candidate & kMask];
    } while (candidate > limit && --budget != 0);
    return best;
  }
  bool InReach(unsigned candidate) const { return candidate != 0 && cursor_ - candidate <= kMaxDistance; }
  void Literal(uint8_t byte) { symbols_.push_back({0, byte}); }
  void Match(unsigned distance, unsigned length) {
    symbols_.push_back({static_cast<uint16_t>(distance), static_cast<uint8_t>(length - 3)});
  }

  void Fast() {
    while (ahead_ > 0) {
      unsigned candidate = Insert(cursor_);
      unsigned length = InReach(candidate) ? Find(candidate, 2) : 0;
      if (length >= 3) {
        Match(cursor_ - matchPosition_, length);
        ahead_ -= length;
        // At level 1 a match of 4 inserts its inner positions, while one of 5 skips them and must
        // prime the hash again.
        if (length <= limits_.lazyLimit) {
          for (unsigned k = 1; k < length; ++k) Insert(++cursor_);
          ++cursor_;
        } else {
          cursor_ += length;
          hash_ = window_[cursor_];
          hash_ = ((hash_ << 5) ^ window_[cursor_ + 1]) & kMask;
        }
      } else {
        Literal(window_[cursor_]);
        ++cursor_;
        --ahead_;
      }
      Refill();
    }
  }

  // Holds each match back for one position and emits it only if the next position finds nothing
  // longer; otherwise its first byte becomes a literal.
  void Lazy() {
    bool pending = false;
    unsigned length = 2;
    while (ahead_ > 0) {
      unsigned candidate = Insert(cursor_);
      unsigned previous = length;
      unsigned previousMatch = matchPosition_;
      length = 2;
      if (InReach(candidate) && previous < limits_.lazyLimit) {
        length = Find(candidate, previous);
        // Distances above 4096 need 11 or more extra bits, so a match of three bytes that far back
        // is treated as none.
        if (length == 3 && cursor_ - matchPosition_ > 4096) length = 2;
      }
      if (previous >= 3 && length <= previous) {
        Match(cursor_ - 1 - previousMatch, previous);
        ahead_ -= previous - 1;
        // The match's first two positions are already inserted. For length 5 held at 100 the
        // cursor is 101: insert 102 to 104, then move on to 105.
        for (unsigned k = 0; k < previous - 2; ++k) Insert(++cursor_);
        ++cursor_;
        pending = false;
        length = 2;
      } else {
        if (pending) Literal(window_[cursor_ - 1]);
        pending = true;
        ++cursor_;
        --ahead_;
      }
      Refill();
    }
    // The last byte is still held back when the input ends.
    if (pending) Literal(window_[cursor_ - 1]);
  }

  const Bytes& input_;
  Limits limits_;
  std::vector<uint8_t> window_ = std::vector<uint8_t>(2 * kHalf + 258 + 8, 0);
  std::vector<uint16_t> head_ = std::vector<uint16_t>(kMask + 1, 0);
  std::vector<uint16_t> chain_ = std::vector<uint16_t>(kMask + 1, 0);
  std::vector<Symbol> symbols_;
  unsigned hash_ = 0, cursor_ = 0, ahead_ = 0, matchPosition_ = 0;
  size_t read_ = 0;
  bool ended_ = false;
};

std::vector<Symbol> DeflaterSymbols(vb::Deflater& deflater, const Bytes& data, int level) {
  BlockRecorder recorder;
  deflater.SetObserver(&recorder);
  Deflated d = DeflateBytes(deflater, data, level);
  // The recorder dies with this function but the deflater is used again, so it must not keep the
  // pointer.
  deflater.SetObserver(nullptr);
  EXPECT_EQ(d.result.code, 0);
  std::vector<Symbol> symbols;
  for (const BlockRecord& b : recorder.blocks) {
    for (size_t i = 0; i < b.symbolBytes.size(); ++i) symbols.push_back({b.symbolDistances[i], b.symbolBytes[i]});
  }
  return symbols;
}

TEST(DeflatePlainMatcher, EveryLevelFindsTheSameMatches) {
  // Each sample is longer than 65274 bytes, so the window slides and chains cross the slide.
  Bytes mixed = Text(40000);
  for (Bytes part : {RandomBytes(30000, 3, 0, 7), Bytes(5000, 'a'), AProgram()}) {
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  Bytes nearRepeats;  // blocks that repeat with one byte changed: matches that end early
  Bytes block = RandomBytes(700, 11);
  for (int i = 0; i < 200; ++i) {
    // The changes add up, so a block differs from the one before it in one byte and from older
    // ones in more. 37 and 700 share no factor, so the 200 changes hit different bytes.
    block[static_cast<size_t>(i * 37) % block.size()] ^= 0x55;
    nearRepeats.insert(nearRepeats.end(), block.begin(), block.end());
  }
  const struct {
    const char* name;
    Bytes data;
  } samples[] = {
      {"text", Text(300000)},
      {"program", AProgram()},
      {"four letters", RandomBytes(150000, 9, 'a', 'd')},
      {"equal bytes", Bytes(100000, 0)},
      {"near repeats", nearRepeats},
      {"mixed", mixed},
  };
  vb::Deflater deflater;
  for (const auto& sample : samples) {
    ASSERT_GT(sample.data.size(), 65274u) << sample.name;
    for (int level = 1; level <= 9; ++level) {
      std::vector<Symbol> expected = PlainMatcher(sample.data, level).Run();
      std::vector<Symbol> actual = DeflaterSymbols(deflater, sample.data, level);
      // Sizes first: the mismatch below walks expected for as many symbols as actual has.
      ASSERT_EQ(actual.size(), expected.size()) << sample.name << " level " << level;
      auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin());
      ASSERT_TRUE(differ.first == actual.end())
          << sample.name << " level " << level << ": symbol " << (differ.first - actual.begin())
          << " is distance " << differ.first->distance << " value " << int{differ.first->value}
          << ", the plain matcher has distance " << differ.second->distance << " value "
          << int{differ.second->value};
    }
  }
}

}  // namespace
}  // namespace vbtest
