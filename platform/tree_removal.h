#pragma once
// Working below an open directory of the destination: opening a level without following a link
// and without leaving the directory's mount, listing it, and removing what lies in it. Every
// step goes through the parent's descriptor, so a level swapped for a link meanwhile leads
// nowhere else.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vb {

// The mount that holds an open file: its device and the mount id. A bind mount of the same
// filesystem has a mount id of its own.
struct MountIdentity {
  uint64_t device = 0;
  uint64_t mountId = 0;
  bool operator==(const MountIdentity&) const = default;
};

// The mount of an open descriptor. False when it cannot be asked.
bool MountIdentityOf(int fd, MountIdentity& mount);

// Opens the directory `name` of the directory `parentFd` with O_NOFOLLOW | O_DIRECTORY, and only
// when it lies on `mount`. -1 otherwise, errno telling why (ELOOP or ENOTDIR for a link or
// another kind of file, EXDEV for another mount).
int OpenDirectoryBelow(int parentFd, const std::string& name, const MountIdentity& mount);

// Opens a directory below `dirFd` by its relative path ('/'-separated levels) in one call: no
// level may be a link and every level must lie on dirFd's own mount, as though each were opened
// with OpenDirectoryBelow. -1 otherwise, errno telling why; ENOSYS or EPERM where the system
// has no such call or refuses it, and the caller then goes level by level.
int OpenDirectoryPathBelow(int dirFd, const std::string& relative);

// The names of an open directory in the order the system gives, "." and ".." left out. False
// when it cannot be read.
bool ListNamesAt(int dirFd, std::vector<std::string>& names);

// Told for each entry that stays: its path relative to the parent, and why.
using RemovalFailure = std::function<void(const std::string& path, const std::string& reason)>;

// Removes the entry `name` of the directory `parentFd`: a file, a link (never what it points
// at) or anything else is unlinked; a directory on `mount` is emptied through handles and
// removed; a directory of another mount stays. True when the entry is gone.
bool RemoveEntryBelow(int parentFd, const std::string& name, const MountIdentity& mount,
                      const RemovalFailure& failed);

// Renames `from` to `to` within the directory and flushes the directory, so that the rename
// outlasts a crash. A directory already at `to` is removed first (through handles, on `mount`).
// 0, or the errno of the step that failed.
int RenameReplacingAt(int dirFd, const std::string& from, const std::string& to,
                      const MountIdentity& mount);

}  // namespace vb
