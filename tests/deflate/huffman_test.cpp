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

// The code lengths as designed, built the plain way: a binary heap of node numbers ordered by
// (frequency, subtree height), where a node sorts before another when its pair is not larger,
// sifted down one comparison at a time. Which of two equal nodes leaves the heap first decides
// which symbol gets which length, so the deflater's faster heap must leave them in this order.
std::vector<uint8_t> PlainCodeLengths(const std::vector<uint32_t>& freq, int limit) {
  const int count = static_cast<int>(freq.size());
  std::vector<int> heap(2 * count + 2);
  std::vector<uint64_t> key(2 * count + 2);
  std::vector<int> parent(2 * count + 2);
  std::vector<int> length(2 * count + 2);
  std::vector<uint8_t> lengths(count, 0);
  auto before = [&](int a, int b) { return key[a] <= key[b]; };
  auto sift = [&](int n, int k) {
    int node = heap[k];
    for (int child = 2 * k; child <= n; child *= 2) {
      if (child < n && before(heap[child + 1], heap[child])) ++child;
      if (before(node, heap[child])) break;
      heap[k] = heap[child];
      k = child;
    }
    heap[k] = node;
  };
  int n = 0;
  int largest = -1;
  for (int i = 0; i < count; ++i) {
    key[i] = uint64_t{freq[i]} << 16;
    if (freq[i] != 0) {
      heap[++n] = i;
      largest = i;
    }
  }
  while (n < 2) {
    int node = largest < 2 ? ++largest : 0;
    heap[++n] = node;
    key[node] = uint64_t{1} << 16;
  }
  for (int k = n / 2; k >= 1; --k) sift(n, k);
  std::vector<int> order;  // as the nodes leave the heap
  int next = count;
  while (n >= 2) {
    int a = heap[1];
    heap[1] = heap[n--];
    sift(n, 1);
    int b = heap[1];
    order.push_back(a);
    order.push_back(b);
    key[next] = ((key[a] >> 16) + (key[b] >> 16)) << 16 | (std::max(key[a] & 0xFFFF, key[b] & 0xFFFF) + 1);
    parent[a] = parent[b] = next;
    heap[1] = next++;
    sift(n, 1);
  }
  order.push_back(heap[1]);
  std::reverse(order.begin(), order.end());  // the root first
  std::vector<int> perLength(limit + 1, 0);
  bool cut = false;
  length[order[0]] = 0;
  for (size_t h = 1; h < order.size(); ++h) {
    int bits = length[parent[order[h]]] + 1;
    if (bits > limit) {
      bits = limit;
      cut = true;
    }
    length[order[h]] = bits;
    if (order[h] < count) ++perLength[bits];
  }
  if (cut) {
    // Over-full by `excess` units of 2^-limit: move a leaf of the deepest level below the limit
    // down beside one from the limit level until it fits, then hand the lengths out again, the
    // longest to the leaves that left the heap first.
    int64_t excess = -(int64_t{1} << limit);
    for (int bits = 1; bits <= limit; ++bits) excess += int64_t{perLength[bits]} << (limit - bits);
    for (; excess > 0; --excess) {
      int bits = limit - 1;
      while (perLength[bits] == 0) --bits;
      --perLength[bits];
      perLength[bits + 1] += 2;
      --perLength[limit];
    }
    size_t h = order.size();
    for (int bits = limit; bits >= 1; --bits) {
      for (int k = perLength[bits]; k > 0;) {
        int node = order[--h];
        if (node >= count) continue;
        length[node] = bits;
        --k;
      }
    }
  }
  for (int node : order) {
    if (node < count) lengths[node] = static_cast<uint8_t>(length[node]);
  }
  return lengths;
}

TEST(HuffmanCodes, SameLengthsAsThePlainHeapWhateverTheTies) {
  // Few distinct frequencies make many equal nodes; some tables are skewed enough to be cut.
  struct Case {
    int alphabet;
    int limit;
    uint32_t spread;  // frequencies 0 .. spread - 1, or Fibonacci-like when 0
  };
  const Case cases[] = {{286, 15, 3}, {286, 15, 8}, {286, 15, 1000}, {286, 15, 0}, {30, 15, 4},
                        {30, 15, 0}, {19, 7, 5},   {19, 7, 0},     {286, 15, 2}, {19, 7, 60}};
  vb::deflate::HuffmanScratch scratch;
  std::mt19937 rng(17);
  int compared = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 300; ++round) {
      std::vector<uint32_t> freq(c.alphabet);
      for (uint32_t& f : freq) {
        if (c.spread != 0) {
          f = rng() % c.spread;
        } else {
          int k = static_cast<int>(rng() % 28);
          f = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(1) << (k * 2 / 3) | (rng() % 2);
        }
      }
      std::vector<uint8_t> lengths(c.alphabet);
      vb::deflate::BuildCodeLengths(freq.data(), c.alphabet, c.limit, lengths.data(), scratch);
      ASSERT_EQ(lengths, PlainCodeLengths(freq, c.limit)) << c.alphabet << "/" << c.spread << " round " << round;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3000);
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
