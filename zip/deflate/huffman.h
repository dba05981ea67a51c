#pragma once
// Length-limited Huffman codes for the block coder.
#include <cstdint>

namespace vb::deflate {

inline constexpr int kMaxLeaves = 286;
// Room for the largest alphabet's tree: 286 leaves and 285 inner nodes.
inline constexpr int kHeapSize = 2 * kMaxLeaves + 1;

// Working memory of BuildCodeLengths, kept by the caller so that nothing is allocated per block.
struct HuffmanScratch {
  // From slot 1: per node its frequency, the height of its subtree and its number, packed so
  // that the heap compares the first two without looking the node up (see huffman.cpp); one
  // slot more for the mark after the last entry.
  uint64_t heap[kMaxLeaves + 2];
  // The nodes as they leave the heap, filled from the end downwards: the root first, then
  // children after their parents.
  uint16_t order[kHeapSize];
  uint16_t parent[kHeapSize];
  uint8_t length[kHeapSize];
};

// Builds code lengths of at most `limit` bits for the `count` frequencies. Codes of frequency 0
// get length 0, except that an alphabet with fewer than two used codes gets one or two codes of
// length 1 added, so that every code is complete. Returns the largest code with a length. The
// frequencies must sum to less than 2^38.
int BuildCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths,
                     HuffmanScratch& scratch);

// Canonical codes (RFC 1951 3.2.2) for the lengths, stored bit-reversed so that they can leave
// least significant bit first.
void AssignCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace vb::deflate
