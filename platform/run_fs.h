#pragma once
// What a backup run needs of the file system beyond the file layer: listing a directory for the
// walk in one pass, creating destination directories, writing a small file whole, and the
// Win32 error numbers the run looks at.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dir_handle.h"

namespace vb {

constexpr int kErrorSuccess = 0;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorHandleDiskFull = 39;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorAlreadyExists = 183;

// The Win32 error number for an errno value; a full disk (ENOSPC, EDQUOT, EFBIG) is 112.
int Win32ErrorOf(int err);

// One entry of a directory as the walk sees it.
struct WalkEntry {
  std::string name;              // carried (see CarriedName): a DOS path can hold it
  bool isDirectory = false;      // directory attribute (also for a link to a directory)
  bool isSymlink = false;        // the entry itself is a symbolic link
  bool isRegular = false;        // a regular file, after following a link
  bool otherFilesystem = false;  // a directory on another filesystem or mount than the root
  uint64_t size = 0;             // size of a regular file (FillSizesAndTimes)
  int64_t creationTime = 0;      // birth time, else modification time (FillSizesAndTimes)
};

// What a walk compares every directory with: the device and the mount of its drive's root. A
// bind mount of the same filesystem is another mount, and is not walked into either.
struct WalkRoot {
  dev_t device = 0;
  uint64_t mountId = 0;
  bool hasMountId = false;  // the system tells mount ids (statx STATX_MNT_ID)
  // The longest name in one component its filesystem takes (statvfs f_namemax), the same for
  // every directory of the walk; 0 when not known.
  unsigned long nameLimit = 0;
};

// Opens the directory a walk starts at (DOS or host path; the drive root as the drive table
// names it) and notes its device, its mount and its filesystem's name limit in `root`. An
// invalid handle when it cannot be opened.
DirHandle OpenWalkRoot(const std::string& dir, WalkRoot& root);

// Opens a subdirectory below its parent's handle, never through a symbolic link (O_NOFOLLOW),
// and only when it lies on the root's device and mount. An invalid handle otherwise, with errno
// ELOOP or ENOTDIR when the name is no longer a directory, EXDEV when it is another mount.
DirHandle OpenWalkSubdirectory(int parent, const std::string& name, const WalkRoot& root);

// Lists an open directory in the order the system gives, "." and ".." left out. The kinds come
// from the listing itself; only directories, links and entries of unknown kind are looked at
// further. The handle itself is read (from its start), so no other thread may list it at the
// same time. False when the directory cannot be searched.
bool ListWalkDirectory(int dir, const WalkRoot& root, std::vector<WalkEntry>& entries);

// Fills in the size and the creation time of every entry of an open directory that is not a
// directory.
void FillSizesAndTimes(int dir, std::vector<WalkEntry>& entries);

// Whether the directory `inner` is `outer` or lies below it, links resolved (DOS or host
// paths). False when either does not exist.
bool DirectoryWithin(const std::string& inner, const std::string& outer);

// Creates one directory (DOS or host path) with mode 0700. 0, or the Win32 error (183 when
// something of that name exists, 112 when the disk is full).
int CreateOneDirectory(const std::string& name);

// Writes a whole file (DOS or host path) with mode 0600 through a new temporary file beside it,
// flushed to disk and renamed over the old one, the directory flushed after; never through a
// link. 0, or the Win32 error (112 when the disk is full), errno telling the cause.
int WriteWholeFile(const std::string& name, const std::string& data);

}  // namespace vb
