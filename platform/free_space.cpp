/*
 * Turns statvfs results, by drive root or by open descriptor, into one block size and two block
 * counts.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

#include "platform/drive_table.h"

namespace vb {

namespace {

DiskSpace SpaceOf(const struct statvfs& vfs) {
  DiskSpace space;
  // The block counts are in units of f_frsize; f_bsize stands in only when that is zero.
  space.blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  space.freeBlocks = vfs.f_bavail;
  space.totalBlocks = vfs.f_blocks;
  return space;
}

}  // namespace

std::optional<DiskSpace> GetDiskFreeSpace(char letter) {
  std::optional<std::string> root = DriveRoot(letter);
  struct statvfs vfs;
  if (!root || statvfs(root->c_str(), &vfs) != 0) return std::nullopt;
  return SpaceOf(vfs);
}

std::optional<DiskSpace> FreeSpaceOf(int fd) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0) return std::nullopt;
  return SpaceOf(vfs);
}

}  // namespace vb
