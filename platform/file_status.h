#pragma once
// File status, the run-time library's stat, for DOS and host paths.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vb {

struct FileStatus {
  mode_t mode = 0;          // file type and permission bits
  uint64_t size = 0;
  int64_t modified = 0;     // seconds since the epoch, UTC
  int64_t modifiedNs = 0;   // nanoseconds within that second
  int64_t created = 0;      // birth time where the filesystem keeps one, else the modified time
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  bool isLink = false;      // the name itself is a symbolic link (only without following)
};

// The status of a name, following a symbolic link unless told not to. False when there is none.
bool GetFileStatus(const std::string& name, FileStatus& status, bool followLinks = true);

// The target of a symbolic link, as the link holds it; nothing when the name is no link.
std::optional<std::string> ReadLinkTarget(const std::string& name);

bool IsRegularFile(const FileStatus& status);
bool IsDirectory(const FileStatus& status);

}  // namespace vb
