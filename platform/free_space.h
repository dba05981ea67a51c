#pragma once
// What GetDiskFreeSpaceA tells about a drive. Whether a medium is empty: platform/medium_state.h.
#include <cstdint>
#include <optional>

namespace vb {

struct DiskSpace {
  uint64_t blockSize = 0;    // bytes per block (a cluster)
  uint64_t freeBlocks = 0;   // blocks this user may still fill
  uint64_t totalBlocks = 0;  // blocks of the filesystem
  uint64_t FreeBytes() const { return blockSize * freeBlocks; }
};

// The free and total space of a drive (either case); nothing when the drive is not ready.
std::optional<DiskSpace> GetDiskFreeSpace(char letter);

// The same for the file system that holds an open file.
std::optional<DiskSpace> FreeSpaceOf(int fd);

}  // namespace vb
