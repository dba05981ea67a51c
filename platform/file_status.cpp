/*
 * Reads file metadata by name through statx, which unlike plain stat can report a birth time, and
 * copies it into FileStatus; link targets are read separately by path. On failure the status
 * passed in is left untouched.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include "platform/host_path.h"

namespace vb {

bool GetFileStatus(const std::string& name, FileStatus& status, bool followLinks) {
  std::optional<ResolvedName> path = ResolveName(name);
  if (!path) return false;
  struct statx sx;
  int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
  unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(path->dir, path->rest.c_str(), flags, mask, &sx) != 0) return false;
  status.mode = sx.stx_mode;
  status.size = sx.stx_size;
  status.modified = sx.stx_mtime.tv_sec;
  status.modifiedNs = sx.stx_mtime.tv_nsec;
  // Asking for the birth time does not ensure it; stx_mask tells whether the filesystem supplied
  // it.
  status.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  status.inode = sx.stx_ino;
  status.links = sx.stx_nlink;
  status.isLink = S_ISLNK(sx.stx_mode);
  return true;
}

std::optional<std::string> ReadLinkTarget(const std::string& name) {
  std::optional<std::string> path = HostPathOf(name);
  if (!path) return std::nullopt;
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink(path->c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target short without an error, so a full buffer may hold a cut one:
    // 4096 bytes returned means another try with 8192.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool IsRegularFile(const FileStatus& status) { return S_ISREG(status.mode); }
bool IsDirectory(const FileStatus& status) { return S_ISDIR(status.mode); }

}  // namespace vb
