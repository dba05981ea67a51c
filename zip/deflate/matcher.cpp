#include "zip/deflate/matcher.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vb::deflate {

namespace {

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The number of equal leading bytes of a and b, at most max. Compares eight bytes at a time and
// may read up to seven bytes past max.
inline unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned max) {
  unsigned n = 0;
  while (n < max) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    uint64_t diff = x ^ y;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        n += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
      } else {
        n += static_cast<unsigned>(std::countl_zero(diff)) >> 3;
      }
      return n < max ? n : max;
    }
    n += 8;
  }
  return max;
}

}  // namespace

uint64_t Matcher::Deflate(int level, DeflateInput& input, BlockCoder& coder, BitWriter& writer) {
  config_ = kLevelConfig[level];
  linksPerPosition_ = config_.chainLimit >= kQuadChainLimit                  ? 4
                      : config_.lazy || config_.chainLimit >= kPairedChainLimit ? 2
                                                                                : 1;
  input_ = &input;
  coder_ = &coder;
  writer_ = &writer;
  compressed_ = 0;
  std::memset(head_, 0, sizeof head_);
  cursor_ = 0;
  matchPosition_ = 0;
  blockStart_ = 0;
  bytesAhead_ = 0;
  inputEnded_ = false;

  RefillWindow();
  if (config_.lazy && linksPerPosition_ == 4) {
    DeflateLazy<4>();
  } else if (config_.lazy) {
    DeflateLazy<2>();
  } else if (linksPerPosition_ == 2) {
    DeflateFast<2>();
  } else if (config_.chainLimit == kShortChain && config_.stopLength == kShortStop &&
             config_.lazyLimit == kShortInsert) {
    DeflateFast<1, true>();
  } else {
    DeflateFast<1>();
  }
  return compressed_;
}

namespace {

#if !defined(__SSE2__)
unsigned Lowered(unsigned position) { return position >= Matcher::kWindowHalf ? position - Matcher::kWindowHalf : 0; }
uint16_t Down(uint16_t position) { return static_cast<uint16_t>(Lowered(position)); }
uint32_t Down(uint32_t links) { return Lowered(links & 0xFFFF) | Lowered(links >> 16) << 16; }
#endif

// Lowers the positions of count elements (a position, or a pair of them) by half a window, from
// src to dst (which may be the same); positions in the lower half, about to leave the window,
// become 0, none. A saturating subtraction on each 16-bit lane does exactly that, eight positions
// per instruction where SSE2 is there (always on x86-64).
template <class T>
void SlidePositions(T* dst, const T* src, size_t count) {
#if defined(__SSE2__)
  // Every table holds a multiple of eight positions.
  constexpr size_t kPerVector = 16 / sizeof(T);
  const __m128i half = _mm_set1_epi16(static_cast<int16_t>(Matcher::kWindowHalf));
  for (size_t i = 0; i < count; i += kPerVector) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_subs_epu16(v, half));
  }
#else
  for (size_t i = 0; i < count; ++i) dst[i] = Down(src[i]);
#endif
}

}  // namespace

void Matcher::Slide() {
  std::memcpy(window_, window_ + kWindowHalf, kWindowHalf);
  cursor_ -= kWindowHalf;
  matchPosition_ -= kWindowHalf;  // only meaningful when it was in the upper half
  blockStart_ -= kWindowHalf;
  SlidePositions(head_, head_, kHashMask + 1);
  if (linksPerPosition_ == 4) {
    SlidePositions(quads_, quads_ + kWindowHalf, kWindowHalf);
  } else if (linksPerPosition_ == 2) {
    SlidePositions(links_, links_ + kWindowHalf, kWindowHalf);
  } else {
    SlidePositions(chain_, chain_ + kWindowHalf, kWindowHalf);
  }
}

void Matcher::RefillWindow() {
  while (bytesAhead_ < kLookahead && !inputEnded_) {
    if (cursor_ >= kWindowHalf + kMaxDistance) Slide();
    size_t room = kWindowSize - bytesAhead_ - cursor_;
    size_t n = input_->ReadInputChunk(window_ + cursor_ + bytesAhead_, room);
    if (n == 0) {
      inputEnded_ = true;
      // Whatever lies past the input is compared and hashed but never matched; zeros keep the
      // result independent of earlier entries.
      std::memset(window_ + cursor_ + bytesAhead_, 0, kMaxMatch + 16);
    } else {
      bytesAhead_ += static_cast<unsigned>(n < room ? n : room);
    }
  }
}

template <int kLinks>
inline __attribute__((always_inline)) unsigned Matcher::FindMatchInline(unsigned candidate, unsigned previousLength,
                                                                      unsigned cursor, unsigned ahead) {
  unsigned chain = config_.chainLimit;
  if (previousLength >= config_.chainCutLength) chain >>= 2;
  unsigned maxLength = ahead < unsigned{kMaxMatch} ? ahead : unsigned{kMaxMatch};
  unsigned best = previousLength;
  if (best >= maxLength) return maxLength;
  unsigned limit = ReachLimit(cursor);
  unsigned stop = config_.stopLength < maxLength ? config_.stopLength : maxLength;
  const uint8_t* window = window_;
  const uint8_t* scan = window + cursor;
  const uint16_t scanStart = Load16(scan);
  uint16_t scanEnd = Load16(scan + best - 1);
  unsigned position = matchPosition_;
  // Tries one candidate; false once a match reaches the stop length.
  auto tryCandidate = [&](unsigned at) {
    const uint8_t* match = window + at;
    // Equal hashes and equal first two bytes imply an equal third byte.
    if (Load16(match + best - 1) != scanEnd || Load16(match) != scanStart) return true;
    unsigned length = 2 + CommonLength(scan + 2, match + 2, maxLength - 2);
    if (length <= best) return true;
    position = at;
    best = length;
    if (length >= stop) return false;
    scanEnd = Load16(scan + best - 1);
    return true;
  };
  if constexpr (kLinks == 2) {
    // Two candidates per step: the links of the second are loaded before the two are tried, so
    // that the walk waits for one load per two candidates. A link read past the chain's end
    // always lies inside the table and is never followed.
    uint32_t links = links_[candidate];
    for (;;) {
      unsigned first = Lane(links, 0);
      unsigned second = Lane(links, 1);
      uint32_t secondLinks = links_[second];
      if (!tryCandidate(candidate)) break;
      if (first <= limit || --chain == 0) break;
      if (!tryCandidate(first)) break;
      if (second <= limit || --chain == 0) break;
      candidate = second;
      links = secondLinks;
    }
  } else if constexpr (kLinks == 4) {
    // The same four candidates per step.
    uint64_t links = quads_[candidate];
    for (;;) {
      unsigned fourth = Lane(links, 3);
      uint64_t fourthLinks = quads_[fourth];
      if (!tryCandidate(candidate)) break;
      unsigned at = Lane(links, 0);
      if (at <= limit || --chain == 0 || !tryCandidate(at)) break;
      at = Lane(links, 1);
      if (at <= limit || --chain == 0 || !tryCandidate(at)) break;
      at = Lane(links, 2);
      if (at <= limit || --chain == 0 || !tryCandidate(at)) break;
      if (fourth <= limit || --chain == 0) break;
      candidate = fourth;
      links = fourthLinks;
    }
  } else {
    // Software-pipelined by one candidate: the next link and the bytes to test at the next
    // candidate are loaded before the test at this one branches, so that a mispredicted test
    // does not also wait for them. Reading them past the chain's end is harmless: a link and
    // its bytes always lie inside the arrays.
    uint16_t candidateEnd = Load16(window + candidate + best - 1);
    do {
      unsigned next = chain_[candidate];
      uint16_t nextEnd = Load16(window + next + best - 1);
      const uint8_t* match = window + candidate;
      if (candidateEnd == scanEnd && Load16(match) == scanStart) {
        unsigned length = 2 + CommonLength(scan + 2, match + 2, maxLength - 2);
        if (length > best) {
          position = candidate;
          best = length;
          if (length >= stop) break;
          scanEnd = Load16(scan + best - 1);
          nextEnd = Load16(window + next + best - 1);
        }
      }
      candidate = next;
      candidateEnd = nextEnd;
    } while (candidate > limit && --chain != 0);
  }
  matchPosition_ = position;
  return best;
}

// The walk tries each candidate in turn and takes one when it is longer than the best so far,
// until one reaches the stop length. Over four candidates that is: the first whose length (at
// most the stop length) is the largest, with its whole length where it reached the stop. So the
// four are loaded, compared eight bytes at a time and ranked without a branch on any of them:
// on data where each test is a coin toss those branches were most of the time spent. The links
// and bytes read at a position out of reach, or past the chain's end, lie inside the arrays and
// are ranked below every real candidate.
inline __attribute__((always_inline)) unsigned Matcher::FindShortMatch(unsigned candidate, unsigned cursor,
                                                                     unsigned ahead) {
  static_assert(kShortStop == 8);  // one word of each candidate decides
  unsigned maxLength = ahead < unsigned{kMaxMatch} ? ahead : unsigned{kMaxMatch};
  if (maxLength <= kMinMatch - 1) return maxLength;
  unsigned limit = ReachLimit(cursor);
  unsigned stop = kShortStop < maxLength ? kShortStop : maxLength;
  const uint8_t* window = window_;
  uint64_t scanWord;
  std::memcpy(&scanWord, window + cursor, 8);
  // Per candidate a rank: its length up to the stop length above, then which of the four it is
  // (the earlier, the higher); zero for a candidate the walk would not reach.
  auto rankOf = [&](unsigned at, unsigned k) {
    uint64_t word;
    std::memcpy(&word, window + at, 8);
    uint64_t diff = scanWord ^ word;
    unsigned length = static_cast<unsigned>(std::countr_zero(diff)) >> 3;  // 8 where all are equal
    length = length < stop ? length : stop;
    return length << 2 | (kShortChain - 1 - k);
  };
  unsigned at[kShortChain];
  at[0] = candidate;
  unsigned bestRank = rankOf(candidate, 0);
  // Where the first candidate reaches the stop length (most often, on text) the walk ends there.
  if (bestRank >> 2 < stop) {
    unsigned inReach = 1;
    for (unsigned k = 1; k < kShortChain; ++k) {
      at[k] = chain_[at[k - 1]];
      inReach &= unsigned{at[k] > limit};
      unsigned rank = rankOf(at[k], k) & (0u - inReach);
      bestRank = rank > bestRank ? rank : bestRank;
    }
  }
  unsigned best = bestRank >> 2;
  if (best < kMinMatch) return kMinMatch - 1;
  unsigned position = at[kShortChain - 1 - (bestRank & 3)];
  if (best == kShortStop && maxLength > kShortStop) {
    best = kShortStop + CommonLength(window + cursor + kShortStop, window + position + kShortStop, maxLength - kShortStop);
  }
  matchPosition_ = position;
  return best;
}

bool Matcher::EmitBlock(bool last) {
  const uint8_t* bytes = blockStart_ >= 0 ? window_ + blockStart_ : nullptr;
  compressed_ = coder_->EmitBlock(bytes, BlockInput(), last);
  blockStart_ = cursor_;
  return !writer_->Failed();
}

// The loops keep the cursor, the bytes ahead and the block start in locals: every byte stored
// into the window or the symbol buffer could otherwise alias them and force a reload. The
// members are brought up to date before anything that reads them (refill, block end).
template <int kLinks, bool kShort>
void Matcher::DeflateFast() {
  BlockCoder& coder = *coder_;
  unsigned cursor = cursor_;
  unsigned ahead = bytesAhead_;
  int64_t blockStart = blockStart_;
  const unsigned lazyLimit = config_.lazyLimit;
  // The hash of the cursor's string. After a literal it is the one computed for the prefetch
  // below; the window's bytes at the cursor change only by a refill, after which it is computed
  // again.
  unsigned hash = Hash(cursor);
  while (ahead > 0) {
    // The next position's head is fetched while this one is searched: after a literal the
    // next position is the next byte, and the search's branches would otherwise hold the load
    // back until they resolve (1-3% at levels 1 and 2; none at 3).
    unsigned nextHash = Hash(cursor + 1);
    if constexpr (kLinks == 1) __builtin_prefetch(&head_[nextHash]);
    unsigned candidate = Insert<kLinks>(cursor, hash);
    unsigned length = 0;
    // As in the lazy variant: one branch for "the first candidate is out of reach, or neither
    // it nor a successor in reach can match". A string of the same hash whose first two bytes
    // are equal has an equal third byte too.
    const uint8_t* scan = window_ + cursor;
    const uint8_t* match = window_ + candidate;
    unsigned limit = ReachLimit(cursor);
    unsigned inReach = unsigned{candidate != 0} & unsigned{cursor - candidate <= kMaxDistance};
    unsigned promising = unsigned{NextLink<kLinks>(candidate) > limit} | unsigned{Load16(match) == Load16(scan)};
    if (inReach & promising) {
      if constexpr (kShort) {
        length = FindShortMatch(candidate, cursor, ahead);
      } else {
        length = FindMatchInline<kLinks>(candidate, kMinMatch - 1, cursor, ahead);
      }
    }
    bool end;
    if (length >= unsigned{kMinMatch}) {
      end = coder.RecordMatch(cursor - matchPosition_, length - kMinMatch, uint64_t(cursor - blockStart));
      ahead -= length;
      if constexpr (kShort) {
        // The strings inside a match of up to kShortInsert bytes are inserted: the third one's
        // position gets its link either way and is made its hash's head only in a match of
        // four. After one of three it is the next cursor, whose insertion comes next and writes
        // its link again; one branch fewer to mispredict.
        static_assert(kShortInsert == kMinMatch + 1 && kLinks == 1);
        if (length <= kShortInsert) {
          Insert<kLinks>(cursor + 1);
          Insert<kLinks>(cursor + 2);
          unsigned at = cursor + 3;
          unsigned h = Hash(at);
          unsigned head = head_[h];
          chain_[at] = static_cast<uint16_t>(head);
          head_[h] = static_cast<uint16_t>(length == kShortInsert ? at : head);
        }
        cursor += length;
      } else if (length <= lazyLimit) {
        for (unsigned k = length - 1; k > 0; --k) Insert<kLinks>(++cursor);
        ++cursor;
      } else {
        cursor += length;
      }
      hash = Hash(cursor);
    } else {
      end = coder.RecordLiteral(window_[cursor], uint64_t(cursor - blockStart));
      --ahead;
      ++cursor;
      hash = nextHash;
    }
    if (end) {
      cursor_ = cursor;
      if (!EmitBlock(false)) return;
      blockStart = blockStart_;
    }
    if (ahead < kLookahead) {
      cursor_ = cursor;
      bytesAhead_ = ahead;
      RefillWindow();
      cursor = cursor_;
      ahead = bytesAhead_;
      blockStart = blockStart_;
      hash = Hash(cursor);
    }
  }
  cursor_ = cursor;
  bytesAhead_ = ahead;
  EmitBlock(true);
}

template <int kLinks>
void Matcher::DeflateLazy() {
  BlockCoder& coder = *coder_;
  unsigned cursor = cursor_;
  unsigned ahead = bytesAhead_;
  int64_t blockStart = blockStart_;
  const unsigned lazyLimit = config_.lazyLimit;
  bool pending = false;  // the byte before the cursor waits to be sent as a literal
  unsigned length = kMinMatch - 1;
  while (ahead > 0) {
    unsigned candidate = Insert<kLinks>(cursor);
    unsigned previousLength = length;
    unsigned previousMatch = matchPosition_;
    length = kMinMatch - 1;
    // Most often the first candidate is out of reach, or cannot be longer and has no successor
    // in reach: then the previous match (if any) goes out as it would after a search. The
    // conditions are combined without branches, as on data that does not repeat each of them
    // alone is a coin toss; all the bytes and links they read lie inside the arrays.
    const uint8_t* scan = window_ + cursor;
    unsigned limit = ReachLimit(cursor);
    // Whether the string at a candidate may be longer than the previous match: its first two
    // bytes and the two around the previous length are the cursor's.
    auto mayBeLonger = [&](unsigned at) {
      const uint8_t* match = window_ + at;
      return unsigned{Load16(match + previousLength - 1) == Load16(scan + previousLength - 1)} &
             unsigned{Load16(match) == Load16(scan)};
    };
    unsigned inReach = unsigned{candidate != 0} & unsigned{cursor - candidate <= kMaxDistance} &
                       unsigned{previousLength < lazyLimit};
    auto links = Links<kLinks>()[candidate];
    unsigned second = Lane(links, 0);
    unsigned promising = unsigned{previousLength >= ahead} | mayBeLonger(candidate);
    if constexpr (kLinks == 4) {
      // The long walks of levels 6 to 9 test the second candidate here too: data that does not
      // repeat most often has one or two candidates in reach and neither matches, so the search
      // is entered only when one of them may match or a third is in reach. The second test is
      // made only where nothing else has made the search worth entering, which is rare on text
      // and the rule on compressed data, so the branch is seldom mispredicted: already compressed
      // data 11% faster, text the same (tested every time, text lost 2% and compressed data won
      // 18%; the paired table's levels 4 and 5 lost 3% on text).
      unsigned secondInReach = unsigned{second > limit};
      promising |= secondInReach & unsigned{Lane(links, 1) > limit};
      if (!promising) promising = secondInReach & mayBeLonger(second);
    } else {
      promising |= unsigned{second > limit};
    }
    if (inReach & promising) {
      length = FindMatchInline<kLinks>(candidate, previousLength, cursor, ahead);
      if (length == unsigned{kMinMatch} && cursor - matchPosition_ > kTooFar) length = kMinMatch - 1;
    }
    bool end = false;
    if (previousLength >= unsigned{kMinMatch} && length <= previousLength) {
      // The match at the previous position is at least as good: send it.
      end = coder.RecordMatch(cursor - 1 - previousMatch, previousLength - kMinMatch,
                              uint64_t(cursor - blockStart));
      ahead -= previousLength - 1;
      for (unsigned k = previousLength - 2; k > 0; --k) Insert<kLinks>(++cursor);
      ++cursor;
      pending = false;
      length = kMinMatch - 1;
    } else if (pending) {
      end = coder.RecordLiteral(window_[cursor - 1], uint64_t(cursor - blockStart));
      if (end) {
        cursor_ = cursor;
        if (!EmitBlock(false)) return;
        blockStart = blockStart_;
        end = false;
      }
      ++cursor;
      --ahead;
    } else {
      pending = true;
      ++cursor;
      --ahead;
    }
    if (end) {
      cursor_ = cursor;
      if (!EmitBlock(false)) return;
      blockStart = blockStart_;
    }
    if (ahead < kLookahead) {
      cursor_ = cursor;
      bytesAhead_ = ahead;
      RefillWindow();
      cursor = cursor_;
      ahead = bytesAhead_;
      blockStart = blockStart_;
    }
  }
  cursor_ = cursor;
  bytesAhead_ = ahead;
  if (pending) coder.RecordLiteral(window_[cursor - 1], BlockInput());
  EmitBlock(true);
}

}  // namespace vb::deflate
