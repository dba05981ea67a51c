#include "zip/deflate/huffman.h"

#include <array>

#include "zip/deflate/deflate_tables.h"

namespace vb::deflate {

namespace {

// A heap entry: the node's frequency, the height of its subtree and the node's number, from the
// top bits down. The heap orders by frequency, then height; the node number takes no part, so
// that equal entries fall where the sifting leaves them.
constexpr int kNodeBits = 10;
constexpr int kHeightBits = 16;

uint64_t Entry(uint64_t weight, unsigned height, unsigned node) {
  return (weight << kHeightBits | height) << kNodeBits | node;
}
uint64_t Weight(uint64_t entry) { return entry >> (kHeightBits + kNodeBits); }
unsigned Height(uint64_t entry) { return static_cast<unsigned>(entry >> kNodeBits) & ((1u << kHeightBits) - 1); }
unsigned Node(uint64_t entry) { return static_cast<unsigned>(entry) & ((1u << kNodeBits) - 1); }

// An entry sorts before another when it is rarer, or as frequent and not taller.
bool Before(uint64_t a, uint64_t b) { return (a >> kNodeBits) <= (b >> kNodeBits); }

// The slot after the heap's last entry holds kSentinel, which sorts after every entry, so that a
// last child without a sibling is picked without asking whether there is a second one.
constexpr uint64_t kSentinel = ~uint64_t{0};

// Sinks the entry at slot k to its place: the slot where a plain sift-down (move the smaller
// child up while the entry does not sort before it) would leave it, with the same entries moved.
// Along the path of smaller children no entry sorts before its parent, so the place is found
// from the bottom: every entry of the path moves up a level on the way down to a leaf, one
// comparison per level and no exit to predict, then those that the entry sorts before move back
// down. The entries sunk here (the heap's last one, a node of the two rarest) mostly belong near
// the bottom, so few move back.
void SiftDown(uint64_t* heap, int heapLength, int k) {
  uint64_t entry = heap[k];
  int hole = k;
  for (int child = k << 1; child <= heapLength; child = hole << 1) {
    child += int{Before(heap[child + 1], heap[child])};
    heap[hole] = heap[child];
    hole = child;
  }
  while (hole != k && Before(entry, heap[hole >> 1])) {
    heap[hole] = heap[hole >> 1];
    hole >>= 1;
  }
  heap[hole] = entry;
}

}  // namespace

int BuildCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths,
                     HuffmanScratch& s) {
  uint64_t* heap = s.heap;
  int heapLength = 0;
  int largest = -1;
  for (int n = 0; n < count; ++n) {
    lengths[n] = 0;
    if (frequencies[n] != 0) {
      heap[++heapLength] = Entry(frequencies[n], 0, n);
      largest = n;
    }
  }
  // A code needs two leaves at least; the added ones count as if seen once.
  while (heapLength < 2) {
    int node = largest < 2 ? ++largest : 0;
    heap[++heapLength] = Entry(1, 0, node);
  }
  heap[heapLength + 1] = kSentinel;
  for (int k = heapLength / 2; k >= 1; --k) SiftDown(heap, heapLength, k);

  // Combine the two rarest nodes until one is left. The removed nodes fill the order from its
  // end downwards, rarest last, so that walking it from the root visits parents first.
  int back = kHeapSize;
  unsigned next = count;
  while (heapLength >= 2) {
    uint64_t a = heap[1];
    heap[1] = heap[heapLength];
    heap[heapLength--] = kSentinel;
    SiftDown(heap, heapLength, 1);
    uint64_t b = heap[1];
    s.order[--back] = static_cast<uint16_t>(Node(a));
    s.order[--back] = static_cast<uint16_t>(Node(b));
    unsigned heightA = Height(a);
    unsigned heightB = Height(b);
    s.parent[Node(a)] = s.parent[Node(b)] = static_cast<uint16_t>(next);
    heap[1] = Entry(Weight(a) + Weight(b), (heightA > heightB ? heightA : heightB) + 1, next++);
    SiftDown(heap, heapLength, 1);
  }
  s.order[--back] = static_cast<uint16_t>(Node(heap[1]));

  // Lengths from the root down, cut to the limit.
  int lengthCount[kMaxCodeBits + 1] = {};
  bool cut = false;
  s.length[s.order[back]] = 0;
  for (int h = back + 1; h < kHeapSize; ++h) {
    int node = s.order[h];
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
        int node = s.order[--h];
        if (node >= count) continue;
        s.length[node] = static_cast<uint8_t>(bits);
        --k;
      }
    }
  }
  for (int h = back + 1; h < kHeapSize; ++h) {
    int node = s.order[h];
    if (node < count) lengths[node] = s.length[node];
  }
  return largest;
}

namespace {

// Each byte with its bits in reverse order.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(ReverseBits(b, 8));
  return t;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

// ReverseBits by table, two bytes at a time instead of a bit at a time: a block's codes are
// assigned anew for every block.
uint16_t ReverseCode(uint32_t code, int length) {
  uint32_t reversed = uint32_t{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return static_cast<uint16_t>(reversed >> (16 - length));
}

}  // namespace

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
    codes[n] = bits == 0 ? 0 : ReverseCode(next[bits]++, bits);
  }
}

}  // namespace vb::deflate
