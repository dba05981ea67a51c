// What the matcher and the block coder decide, seen through the blocks they write.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/deflate/deflate_harness.h"

namespace vbtest {
namespace {

using Kind = vb::DeflateBlockInfo::Kind;

struct Traced {
  Deflated deflated;
  std::vector<BlockRecord> blocks;
};

Traced Trace(const Bytes& data, int level, bool seekable = true) {
  vb::Deflater deflater;
  BlockRecorder recorder;
  deflater.SetObserver(&recorder);
  Traced t;
  t.deflated = DeflateBytes(deflater, data, level, seekable);
  t.blocks = std::move(recorder.blocks);
  return t;
}

TEST(DeflateMatcher, RunOfEqualBytesIsTwoLiteralsThenMatches) {
  Bytes run(1000, 'z');
  for (int level = 1; level <= 9; ++level) {
    Traced t = Trace(run, level);
    ASSERT_EQ(t.blocks.size(), 1u);
    const BlockRecord& b = t.blocks[0];
    ASSERT_GE(b.symbolBytes.size(), 3u);
    // Window position 0 is never a candidate, so the first match starts at the third byte.
    EXPECT_EQ(b.symbolDistances[0], 0) << level;
    EXPECT_EQ(b.symbolDistances[1], 0) << level;
    EXPECT_EQ(b.symbolDistances[2], 1) << level;
    size_t covered = 2;
    for (size_t i = 2; i < b.symbolBytes.size(); ++i) {
      // The lazy variant inserts every position, so the nearest is always one back; the fast
      // one skips the positions inside a long match and refers back to where it started.
      if (level >= 4) {
        ASSERT_EQ(b.symbolDistances[i], 1) << "level " << level << " symbol " << i;
      } else {
        ASSERT_GE(b.symbolDistances[i], 1) << "level " << level << " symbol " << i;
      }
      covered += b.symbolBytes[i] + 3u;  // length - 3, so at most 258
    }
    EXPECT_EQ(covered, run.size()) << level;
  }
}

TEST(DeflateMatcher, FarThreeByteMatchKeptByFastVariantOnly) {
  // "XYZ" at position 1 and again 4999 bytes later; nothing else repeats.
  Bytes data = {'Q', 0xF0, 0xF1, 0xF2};
  Bytes filler = RandomBytes(4996, 5, 0, 0xEF);
  data.insert(data.end(), filler.begin(), filler.end());
  data.insert(data.end(), {0xF0, 0xF1, 0xF2});
  for (int level = 1; level <= 9; ++level) {
    Traced t = Trace(data, level);
    ASSERT_EQ(t.blocks.size(), 1u);
    const BlockRecord& b = t.blocks[0];
    size_t n = b.symbolBytes.size();
    if (level <= 3) {
      EXPECT_EQ(b.symbolDistances[n - 1], 4999) << level;
      EXPECT_EQ(b.symbolBytes[n - 1], 0) << level;  // length 3
    } else {
      for (size_t i = n - 3; i < n; ++i) EXPECT_EQ(b.symbolDistances[i], 0) << level;
      EXPECT_EQ(b.symbolBytes[n - 1], 0xF2) << level;
    }
  }
}

TEST(DeflateMatcher, SlidingWindowKeepsDistancesWithinReach) {
  Bytes data = Text(400000);
  Bytes noise = RandomBytes(100000, 9);
  data.insert(data.begin() + 150000, noise.begin(), noise.end());
  for (int level : {1, 6, 9}) {
    Traced t = Trace(data, level);
    uint16_t longest = 0;
    for (const BlockRecord& b : t.blocks) {
      for (uint16_t d : b.symbolDistances) longest = std::max(longest, d);
    }
    EXPECT_LE(longest, 32506) << level;
    EXPECT_GT(longest, 20000) << level;  // far matches are found across the slides
  }
}

// Four fresh random bytes, then the same 30 bytes again: a block of few matches that shrinks
// the data a lot, which from level 3 on ends the block at a 4096-symbol check.
Bytes ChangingCharacter() {
  Bytes phrase = RandomBytes(30, 21);
  Bytes fresh = RandomBytes(160000, 22);
  Bytes out;
  for (size_t i = 0; i + 4 <= fresh.size(); i += 4) {
    out.insert(out.end(), fresh.begin() + i, fresh.begin() + i + 4);
    out.insert(out.end(), phrase.begin(), phrase.end());
  }
  return out;
}

TEST(DeflateBlockCoder, BlocksEndEarlyOnlyFromLevelThree) {
  Bytes data = ChangingCharacter();
  for (int level = 1; level <= 9; ++level) {
    Traced t = Trace(data, level);
    ASSERT_GE(t.blocks.size(), 2u) << level;
    for (size_t i = 0; i + 1 < t.blocks.size(); ++i) {
      size_t symbols = t.blocks[i].symbolBytes.size();
      if (level <= 2) {
        EXPECT_EQ(symbols, 32767u) << "level " << level << " block " << i;
      } else {
        EXPECT_EQ(symbols % 4096, 0u) << "level " << level << " block " << i;
        EXPECT_LT(symbols, 32767u) << "level " << level << " block " << i;
      }
    }
  }
}

TEST(DeflateBlockCoder, SmallIncompressibleEntryIsWrittenUnchanged) {
  for (size_t size : {size_t{10}, size_t{1000}}) {
    Bytes data = RandomBytes(size, 31);
    Traced stored = Trace(data, 6, true);
    EXPECT_EQ(stored.deflated.result.method, 0);
    EXPECT_EQ(stored.deflated.result.compressedSize, size);
    EXPECT_EQ(stored.deflated.bytes, data);
    ASSERT_EQ(stored.blocks.size(), 1u);
    EXPECT_EQ(stored.blocks[0].kind, Kind::kEntryStored);
  }
  // Without repositioning the method cannot change: one final stored block, LEN and NLEN.
  Bytes data = RandomBytes(1000, 31);
  Traced piped = Trace(data, 6, false);
  EXPECT_EQ(piped.deflated.result.method, 8);
  Bytes expect = {0x01, 0xE8, 0x03, 0x17, 0xFC};
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(piped.deflated.bytes, expect);
  EXPECT_EQ(piped.deflated.result.compressedSize, expect.size());
}

TEST(DeflateBlockCoder, EmptyInput) {
  Traced stored = Trace({}, 6, true);
  EXPECT_EQ(stored.deflated.result.method, 0);
  EXPECT_EQ(stored.deflated.result.compressedSize, 0u);
  EXPECT_TRUE(stored.deflated.bytes.empty());
  // One empty final block with the fixed codes: BFINAL 1, BTYPE 01, end of block (7 zero bits).
  Traced piped = Trace({}, 6, false);
  EXPECT_EQ(piped.deflated.result.method, 8);
  EXPECT_EQ(piped.deflated.bytes, (Bytes{0x03, 0x00}));
}

// A de Bruijn sequence of order 2: every pair of symbols once, so no three bytes ever repeat.
void DeBruijn(int t, int p, int k, std::vector<int>& a, Bytes& out) {
  if (t > 2) {
    if (2 % p == 0) {
      for (int j = 1; j <= p; ++j) out.push_back(static_cast<uint8_t>('a' + a[j]));
    }
    return;
  }
  a[t] = a[t - p];
  DeBruijn(t + 1, p, k, a, out);
  for (int j = a[t - p] + 1; j < k; ++j) {
    a[t] = j;
    DeBruijn(t + 1, t, k, a, out);
  }
}

TEST(DeflateBlockCoder, BlockWithoutMatchesStillSendsTwoDistanceCodes) {
  std::vector<int> a(3, 0);
  Bytes data;
  DeBruijn(1, 1, 16, a, data);
  data.push_back(data[0]);
  ASSERT_EQ(data.size(), 257u);
  Traced t = Trace(data, 6, false);
  ASSERT_EQ(t.blocks.size(), 1u);
  ASSERT_EQ(t.blocks[0].matches, 0u);
  ASSERT_EQ(t.blocks[0].kind, Kind::kDynamic);
  EXPECT_EQ(t.blocks[0].distanceLengths[0], 1);
  EXPECT_EQ(t.blocks[0].distanceLengths[1], 1);
  EXPECT_EQ(std::count(t.blocks[0].distanceLengths.begin(), t.blocks[0].distanceLengths.end(), 0), 28);
}

TEST(DeflateBlockCoder, TextOrBinaryFromTheFirstBlocksLiterals) {
  struct Case {
    const char* name;
    int textBytes;
    int binaryBytes;
    int expect;
  };
  // Bytes 7 to 127 are text, 0 to 6 and 128 to 255 binary; text when text / 4 >= binary.
  const Case cases[] = {{"plain text", 4000, 0, 1},
                        {"a little binary", 4000, 800, 1},
                        {"too much binary", 4000, 1200, 0},
                        {"control bytes only", 0, 2000, 0}};
  for (const Case& c : cases) {
    Bytes text = RandomBytes(c.textBytes, 51, 7, 127);
    Bytes binary = RandomBytes(c.binaryBytes, 52, 0, 6);
    Bytes high = RandomBytes(c.binaryBytes, 53, 128, 255);
    Bytes data;
    for (size_t i = 0, t = 0, b = 0; t < text.size() || b < binary.size(); ++i) {
      if (t < text.size()) data.push_back(text[t++]);
      if (b < binary.size() && i % 4 == 0) {
        data.push_back(b % 2 ? binary[b] : high[b]);
        ++b;
      }
    }
    for (int level : {1, 6}) {
      Traced t = Trace(data, level);
      EXPECT_EQ(t.deflated.result.internalAttributes, c.expect) << c.name << " level " << level;
    }
  }
  EXPECT_EQ(Trace(Text(100000), 9).deflated.result.internalAttributes, 1);
}

TEST(DeflateEntry, LevelFlagsAndBadLevels) {
  Bytes data = Text(5000);
  for (int level = 1; level <= 9; ++level) {
    vb::Deflater deflater;
    Deflated d = DeflateBytes(deflater, data, level);
    EXPECT_EQ(d.result.code, 0);
    EXPECT_EQ(d.flags, level == 1 ? 4 : level == 9 ? 2 : 0) << level;
  }
  for (int level : {0, 10, -1}) {
    vb::Deflater deflater;
    Deflated d = DeflateBytes(deflater, data, level);
    EXPECT_EQ(d.result.code, 5);
    EXPECT_STREQ(d.result.message, "bad pack level");
    EXPECT_EQ(d.flags, 0);
    EXPECT_TRUE(d.bytes.empty());
  }
}

TEST(DeflateEntry, WriteFailureIsReportedAndTheDeflaterStaysUsable) {
  Bytes data = Text(500000);
  vb::Deflater fresh;
  Bytes expect = DeflateBytes(fresh, data, 6).bytes;
  vb::Deflater deflater;
  for (size_t failAfter : {size_t{0}, size_t{1000}, size_t{60000}}) {
    MemoryInput input(data);
    MemoryOutput output(true, failAfter);
    uint16_t flags = 0;
    vb::DeflateResult r = deflater.DeflateEntry(6, flags, input, output);
    EXPECT_EQ(r.code, 14) << failAfter;
    EXPECT_STREQ(r.message, "write error on zip file");
  }
  EXPECT_EQ(DeflateBytes(deflater, data, 6).bytes, expect);
}

TEST(DeflateEntry, ReusedDeflaterAndChunkedInputGiveTheSameStream) {
  Bytes a = Text(200000);
  Bytes b = RandomBytes(70000, 61);
  b.insert(b.end(), a.begin(), a.begin() + 50000);
  for (int level : {1, 4, 9}) {
    vb::Deflater fresh;
    Deflated first = DeflateBytes(fresh, a, level);
    vb::Deflater reused;
    DeflateBytes(reused, b, level);
    DeflateBytes(reused, Bytes(3, 'q'), level);
    EXPECT_EQ(DeflateBytes(reused, a, level).bytes, first.bytes) << level;
    // Input that trickles in, as from a pipe, changes nothing.
    EXPECT_EQ(DeflateBytes(reused, a, level, true, 7).bytes, first.bytes) << level;
  }
}

}  // namespace
}  // namespace vbtest
