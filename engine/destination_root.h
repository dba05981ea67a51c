#pragma once
// A job's destination root (D:\BAK_C and its additional path), resolved once as a handle through
// a chain of levels opened without following a link from the drive's root, so that everything
// the run removes or sets aside lies below the directory that was checked.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/tree_removal.h"

namespace vb {

enum class RootState {
  kResolved,
  kUnresolved,          // the drive is not ready or a level could not be made: no handle
  kNotADirectory,       // a level is a file or another thing that is no directory
  kLinkOrOtherFilesystem,
};

class DestinationRoot {
 public:
  DestinationRoot() = default;
  DestinationRoot(const DestinationRoot&) = delete;
  DestinationRoot& operator=(const DestinationRoot&) = delete;
  ~DestinationRoot();

  // Opens the drive's root, then each level of the DOS root below it with O_NOFOLLOW |
  // O_DIRECTORY, creating the missing levels (mode 0700); every level must lie on the drive
  // root's mount.
  RootState Resolve(const std::string& dosRoot);

  bool resolved() const { return fd_ >= 0; }
  // Closes the handle (a medium with an open directory cannot be taken out).
  void Release() { Close(); }
  int fd() const { return fd_; }
  const MountIdentity& mount() const { return mount_; }
  const std::string& dosRoot() const { return dosRoot_; }

  // The host components of a DOS directory at or below the root, joined with '/' ("" for the
  // root itself); none when it does not lie below the root.
  std::optional<std::string> RelativeOf(const std::string& dosDir) const;

  // Opens a directory below the root ("" for the root) level by level from the root's handle,
  // never through a link and never onto another mount. -1 when a level is missing or refused.
  int OpenBelow(const std::string& relative) const;

  // Makes the missing levels of a directory below the root (mode 0700) from the root's handle,
  // so that no level is ever made through a link that took a level's place. 0, or the errno of
  // the level that could not be made (ENOTDIR for a file in a level's place); a level that is a
  // link or lies on another mount is left as it is (OpenBelow then refuses it). With `opened`,
  // the directory reached is kept open there, as OpenBelow would open it (-1 when a level was
  // refused or could not be made), so that nobody has to walk the levels again.
  int MakeBelow(const std::string& relative, int* opened = nullptr) const;

  // Whether the root's path still leads to the directory the handle holds (false once a level
  // was swapped for a link or a mount meanwhile).
  bool PathLeadsHere() const;

  // The DOS path of a path relative to the root, for the log.
  std::string DosPathOf(const std::string& relative) const;

 private:
  void Close();
  int OpenRootAgain() const;
  int fd_ = -1;
  // The directory the handle holds, which never changes while it is open.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  MountIdentity mount_;
  std::string dosRoot_;
  std::string hostRoot_;
};

}  // namespace vb
