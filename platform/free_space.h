#pragma once
// What GetDiskFreeSpaceA tells about a drive, and whether a medium is empty.
#include <cstdint>
#include <optional>

namespace vb {

struct DiskSpace {
  uint64_t blockSize = 0;    // bytes per block (a cluster)
  uint64_t freeBlocks = 0;   // blocks this user may still fill
  uint64_t totalBlocks = 0;  // blocks of the filesystem
  uint64_t FreeBytes() const { return blockSize * freeBlocks; }
  uint64_t TotalBytes() const { return blockSize * totalBlocks; }
};

// The free and total space of a drive (either case); nothing when the drive is not ready.
std::optional<DiskSpace> GetDiskFreeSpace(char letter);

// The state of a drive's medium for the media prompts: not ready (no root, or it cannot be
// read), empty (its root holds nothing but lost+found) or holding files.
enum class MediumState { kNotReady, kEmpty, kHoldsFiles };
MediumState GetMediumState(char letter);

}  // namespace vb
