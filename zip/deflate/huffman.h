#pragma once
// Length-limited Huffman codes for the block coder.
#include <cstdint>

namespace vb::deflate {

// Room for the largest alphabet's tree: 286 leaves and 285 inner nodes, heap from slot 1.
inline constexpr int kHeapSize = 2 * 286 + 1;

// Working memory of BuildCodeLengths, kept by the caller so that nothing is allocated per block.
struct HuffmanScratch {
  int heap[kHeapSize];
  // Per node (leaves first, then inner nodes): its frequency above the low 16 bits and the
  // height of its subtree in them, so that one comparison orders by frequency, then height.
  uint64_t key[kHeapSize];
  uint16_t parent[kHeapSize];
  uint8_t length[kHeapSize];
};

// Builds code lengths of at most `limit` bits for the `count` frequencies. Codes of frequency 0
// get length 0, except that an alphabet with fewer than two used codes gets one or two codes of
// length 1 added, so that every code is complete. Returns the largest code with a length.
int BuildCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths,
                     HuffmanScratch& scratch);

// Canonical codes (RFC 1951 3.2.2) for the lengths, stored bit-reversed so that they can leave
// least significant bit first.
void AssignCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace vb::deflate
