/*
 * Opens, lists, removes and renames entries relative to directory descriptors, so that a path is
 * not resolved again from the top. RemoveEntryBelow goes depth first: it opens a directory through
 * OpenDirectoryBelow, which checks the mount, lists it, calls itself for each name and then
 * removes the emptied directory. RenameReplacingAt uses it to clear the target before renaming.
 */
#include "platform/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dir_entries.h"

namespace vb {
namespace {

struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() {
    if (fd >= 0) close(fd);
  }
};

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

bool MountIdentityOf(int fd, MountIdentity& mount) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) return false;
  // Major and minor share one number: 8 and 1 become 8 * 2^32 + 1.
  mount.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  // Where the kernel does not report a mount id it stays 0, and the comparison then rests on the
  // device alone.
  mount.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  return true;
}

int OpenDirectoryBelow(int parentFd, const std::string& name, const MountIdentity& mount) {
  int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  MountIdentity here;
  if (!MountIdentityOf(fd, here) || !(here == mount)) {
    close(fd);
    // Set after close, which may change errno itself. A mount that cannot be asked is reported the
    // same way as a different one.
    errno = EXDEV;
    return -1;
  }
  return fd;
}

int OpenDirectoryPathBelow(int dirFd, const std::string& relative) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // No link anywhere on the way, no mount crossed (bind mounts included), nothing above dirFd.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  return static_cast<int>(syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how));
}

bool ListNamesAt(int dirFd, std::vector<std::string>& names) {
  names.clear();
  return ForEachDirectoryEntry(dirFd, [&](const char* name, unsigned char) { names.push_back(name); });
}

bool RemoveEntryBelow(int parentFd, const std::string& name, const MountIdentity& mount,
                      const RemovalFailure& failed) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;  // gone meanwhile
  if (!S_ISDIR(st.st_mode)) {
    if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    failed(name, Reason(errno));
    return false;
  }
  int fd = OpenDirectoryBelow(parentFd, name, mount);
  if (fd < 0) {
    failed(name, errno == EXDEV ? "the directory lies on another filesystem" : Reason(errno));
    return false;
  }
  ClosedAtEnd closer{fd};
  // The names are all gathered before anything is removed, so removals cannot disturb the reading
  // of the directory.
  std::vector<std::string> names;
  if (!ListNamesAt(fd, names)) {
    failed(name, Reason(errno ? errno : EIO));
    return false;
  }
  // A failure does not end the loop: the other entries are still removed, and the directory itself
  // is kept.
  bool all = true;
  for (const std::string& inner : names)
    all &= RemoveEntryBelow(fd, inner, mount, [&](const std::string& path, const std::string& why) {
      // Each level puts its own name in front, so a failure at "c" in "a/b" reaches the caller as
      // "a/b/c".
      failed(name + "/" + path, why);
    });
  if (!all) return false;
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  failed(name, Reason(errno));
  return false;
}

int RenameReplacingAt(int dirFd, const std::string& from, const std::string& to,
                      const MountIdentity& mount) {
  // A rename replaces a file with a file only: anything else at `to` goes first.
  struct stat st, source;
  // A directory cannot be renamed over a file, so when the source is one, even a plain file at the
  // target must go first.
  const bool fromIsDirectory =
      fstatat(dirFd, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(source.st_mode);
  if (fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(st.st_mode) || fromIsDirectory)) {
    int err = 0;
    if (!RemoveEntryBelow(dirFd, to, mount, [&](const std::string&, const std::string&) {
          // Keeps the first failure; later ones do not overwrite it.
          if (!err) err = errno ? errno : EIO;
        }))
      return err ? err : EIO;
  }
  if (renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) return errno;
  // EINVAL means the filesystem cannot flush a directory, which is accepted. Any other error is
  // returned although the rename has already taken place.
  if (fsync(dirFd) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace vb
