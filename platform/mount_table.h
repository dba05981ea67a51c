#pragma once
// The system's mount table (/proc/self/mountinfo): which filesystem is mounted where.
#include <string>
#include <vector>

namespace vb {

struct MountEntry {
  std::string majorMinor;  // the filesystem's device number, "8:17"
  std::string root;        // the folder of the filesystem mounted here ("/" for all of it)
  std::string mountPoint;  // where it is mounted, with the table's escapes undone
  std::string fsType;      // "ext4", "nfs4", "fuse.sshfs", ...
  std::string source;      // "/dev/sdb1", "server:/export", "//server/share", ...
};

// The entries of a mountinfo text, in table order. Lines that do not parse are left out.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// This process's mount table as text; empty when it cannot be read.
std::string ReadMountInfo();

// The entry that holds a host path (absolute, without "." or ".." components): the one with
// the longest mount point above it, the last in table order where several are stacked.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& path);

// True when `path` is `folder` or lies below it ("/mnt" holds "/mnt/a", not "/mnta").
bool PathWithin(const std::string& path, const std::string& folder);

// Tells when the mount table has changed, without reading it: the kernel flags the open
// table file on every mount and unmount.
class MountWatch {
 public:
  MountWatch();
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;
  // True on the first call, after every change since the last call, and always when the
  // table cannot be watched.
  bool Changed();

 private:
  int fd_ = -1;
  bool first_ = true;
};

}  // namespace vb
