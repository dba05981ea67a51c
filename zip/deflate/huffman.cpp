#include "zip/deflate/huffman.h"

#include "zip/deflate/deflate_tables.h"

namespace vb::deflate {

namespace {

// A node sorts before another when it is rarer, or as frequent and not taller.
bool Before(const HuffmanScratch& s, int a, int b) { return s.key[a] <= s.key[b]; }

uint64_t Key(uint64_t weight, unsigned depth) { return weight << 16 | depth; }

void SiftDown(HuffmanScratch& s, int heapLength, int k) {
  int node = s.heap[k];
  int child = k << 1;
  while (child <= heapLength) {
    if (child < heapLength && Before(s, s.heap[child + 1], s.heap[child])) ++child;
    if (Before(s, node, s.heap[child])) break;
    s.heap[k] = s.heap[child];
    k = child;
    child <<= 1;
  }
  s.heap[k] = node;
}

}  // namespace

int BuildCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths,
                     HuffmanScratch& s) {
  int heapLength = 0;
  int largest = -1;
  for (int n = 0; n < count; ++n) {
    lengths[n] = 0;
    s.key[n] = Key(frequencies[n], 0);
    if (frequencies[n] != 0) {
      s.heap[++heapLength] = n;
      largest = n;
    }
  }
  // A code needs two leaves at least; the added ones count as if seen once.
  while (heapLength < 2) {
    int node = largest < 2 ? ++largest : 0;
    s.heap[++heapLength] = node;
    s.key[node] = Key(1, 0);
  }
  for (int k = heapLength / 2; k >= 1; --k) SiftDown(s, heapLength, k);

  // Combine the two rarest nodes until one is left. The removed nodes fill the heap array from
  // its end downwards, rarest last, so that walking it from the root visits parents first.
  int back = kHeapSize;
  int next = count;
  while (heapLength >= 2) {
    int a = s.heap[1];
    s.heap[1] = s.heap[heapLength--];
    SiftDown(s, heapLength, 1);
    int b = s.heap[1];
    s.heap[--back] = a;
    s.heap[--back] = b;
    unsigned depthA = s.key[a] & 0xFFFF;
    unsigned depthB = s.key[b] & 0xFFFF;
    s.key[next] = Key((s.key[a] >> 16) + (s.key[b] >> 16), (depthA > depthB ? depthA : depthB) + 1);
    s.parent[a] = s.parent[b] = static_cast<uint16_t>(next);
    s.heap[1] = next++;
    SiftDown(s, heapLength, 1);
  }
  s.heap[--back] = s.heap[1];

  // Lengths from the root down, cut to the limit.
  int lengthCount[kMaxCodeBits + 1] = {};
  bool cut = false;
  s.length[s.heap[back]] = 0;
  for (int h = back + 1; h < kHeapSize; ++h) {
    int node = s.heap[h];
    int bits = s.length[s.parent[node]] + 1;
    if (bits > limit) {
      bits = limit;
      cut = true;
    }
    s.length[node] = static_cast<uint8_t>(bits);
    if (node < count) ++lengthCount[bits];
  }
  if (cut) {
    // The cut code is over-full by `excess` units of 2^-limit. Each step moves one leaf of the
    // deepest level below the limit one level down, beside a leaf taken from the limit level:
    // that frees exactly one unit and keeps the number of leaves.
    int64_t excess = -(int64_t{1} << limit);
    for (int bits = 1; bits <= limit; ++bits) excess += int64_t{lengthCount[bits]} << (limit - bits);
    while (excess > 0) {
      int bits = limit - 1;
      while (lengthCount[bits] == 0) --bits;
      --lengthCount[bits];
      lengthCount[bits + 1] += 2;
      --lengthCount[limit];
      --excess;
    }
    // Hand the lengths out again, the longest to the rarest leaves.
    int h = kHeapSize;
    for (int bits = limit; bits >= 1; --bits) {
      for (int k = lengthCount[bits]; k > 0;) {
        int node = s.heap[--h];
        if (node >= count) continue;
        s.length[node] = static_cast<uint8_t>(bits);
        --k;
      }
    }
  }
  for (int h = back + 1; h < kHeapSize; ++h) {
    int node = s.heap[h];
    if (node < count) lengths[node] = s.length[node];
  }
  return largest;
}

void AssignCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int lengthCount[kMaxCodeBits + 1] = {};
  for (int n = 0; n < count; ++n) ++lengthCount[lengths[n]];
  lengthCount[0] = 0;
  uint32_t next[kMaxCodeBits + 1] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + lengthCount[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int n = 0; n < count; ++n) {
    int bits = lengths[n];
    codes[n] = bits == 0 ? 0 : ReverseBits(next[bits]++, bits);
  }
}

}  // namespace vb::deflate
