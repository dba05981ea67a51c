// Code lengths stay within their limits and still form complete prefix codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/deflate/deflate_harness.h"
#include "zip/deflate/huffman.h"

namespace vbtest {
namespace {

// The Kraft sum in units of 2^-15: exactly 2^15 for a complete code.
uint64_t KraftSum(const uint8_t* lengths, int count) {
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] != 0) sum += uint64_t{1} << (15 - lengths[i]);
  }
  return sum;
}

std::vector<uint32_t> Fibonacci(int count) {
  std::vector<uint32_t> f(count);
  uint32_t a = 1, b = 1;
  for (int i = 0; i < count; ++i) {
    f[i] = a;
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  return f;
}

TEST(HuffmanCodes, FibonacciFrequenciesAreCutToTheLimitAndStayComplete) {
  struct Case {
    int alphabet;
    int used;  // codes with a Fibonacci frequency; the others are 0
    int limit;
  };
  // Unlimited, these trees would be used - 1 levels deep.
  const Case cases[] = {{286, 40, 15}, {286, 286, 15}, {30, 30, 15}, {19, 19, 7}, {19, 12, 7}};
  vb::deflate::HuffmanScratch scratch;
  for (const Case& c : cases) {
    std::vector<uint32_t> freq(c.alphabet, 0);
    // Capped at Fibonacci(31), so that the sum of a block's frequencies stays far below 2^32.
    std::vector<uint32_t> fib = Fibonacci(31);
    for (int i = 0; i < c.used; ++i) freq[i] = fib[std::min(i, 30)];
    std::shuffle(freq.begin(), freq.end(), std::mt19937(c.used));
    std::vector<uint8_t> lengths(c.alphabet);
    vb::deflate::BuildCodeLengths(freq.data(), c.alphabet, c.limit, lengths.data(), scratch);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), c.limit) << c.alphabet << "/" << c.used;
    EXPECT_EQ(KraftSum(lengths.data(), c.alphabet), uint64_t{1} << 15) << c.alphabet << "/" << c.used;
    for (int i = 0; i < c.alphabet; ++i) {
      EXPECT_EQ(lengths[i] == 0, freq[i] == 0) << i;
      for (int j = 0; j < c.alphabet; ++j) {
        if (freq[i] > freq[j] && freq[j] != 0) {
          EXPECT_LE(lengths[i], lengths[j]) << i << " " << j;
        }
      }
    }
  }
}

TEST(HuffmanCodes, FewUsedCodesGetPartners) {
  vb::deflate::HuffmanScratch scratch;
  struct Case {
    std::vector<int> used;
    std::vector<int> expectLengthOne;
  };
  const Case cases[] = {{{}, {0, 1}}, {{0}, {0, 1}}, {{1}, {1, 2}}, {{7}, {0, 7}}};
  for (const Case& c : cases) {
    uint32_t freq[30] = {};
    for (int u : c.used) freq[u] = 5;
    uint8_t lengths[30];
    int largest = vb::deflate::BuildCodeLengths(freq, 30, 15, lengths, scratch);
    EXPECT_EQ(largest, c.expectLengthOne.back());
    for (int i = 0; i < 30; ++i) {
      bool one = std::find(c.expectLengthOne.begin(), c.expectLengthOne.end(), i) != c.expectLengthOne.end();
      EXPECT_EQ(lengths[i], one ? 1 : 0) << i;
    }
  }
}

TEST(HuffmanCodes, SkewedEntryKeepsEveryBlockWithinTheLimits) {
  // Byte i appears Fibonacci(i + 1) times, shuffled.
  Bytes data;
  std::vector<uint32_t> fib = Fibonacci(26);
  for (int i = 0; i < 26; ++i) data.insert(data.end(), fib[i], static_cast<uint8_t>(i * 9 + 3));
  std::shuffle(data.begin(), data.end(), std::mt19937(3));
  for (int level : {1, 6, 9}) {
    vb::Deflater deflater;
    BlockRecorder recorder;
    deflater.SetObserver(&recorder);
    DeflateBytes(deflater, data, level);
    int deepest = 0;
    for (const BlockRecord& b : recorder.blocks) {
      if (b.kind != vb::DeflateBlockInfo::Kind::kDynamic) continue;
      for (auto* lengths : {&b.literalLengths, &b.distanceLengths}) {
        deepest = std::max(deepest, int{*std::max_element(lengths->begin(), lengths->end())});
        EXPECT_EQ(KraftSum(lengths->data(), static_cast<int>(lengths->size())), uint64_t{1} << 15);
      }
      EXPECT_LE(*std::max_element(b.codeLengthLengths.begin(), b.codeLengthLengths.end()), 7);
    }
    EXPECT_EQ(deepest, 15) << level;  // the limit was reached, not just respected
  }
}

}  // namespace
}  // namespace vbtest
