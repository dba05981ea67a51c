#include "platform/free_space.h"

#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>

#include "platform/drive_table.h"

namespace vb {

std::optional<DiskSpace> GetDiskFreeSpace(char letter) {
  std::optional<std::string> root = DriveRoot(letter);
  struct statvfs vfs;
  if (!root || statvfs(root->c_str(), &vfs) != 0) return std::nullopt;
  DiskSpace space;
  space.blockSize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  space.freeBlocks = vfs.f_bavail;
  space.totalBlocks = vfs.f_blocks;
  return space;
}

MediumState GetMediumState(char letter) {
  std::optional<std::string> root = DriveRoot(letter);
  if (!root) return MediumState::kNotReady;
  DIR* dir = opendir(root->c_str());
  if (!dir) return MediumState::kNotReady;
  MediumState state = MediumState::kEmpty;
  while (dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || std::strcmp(n, "lost+found") == 0)
      continue;
    state = MediumState::kHoldsFiles;
    break;
  }
  closedir(dir);
  return state;
}

}  // namespace vb
