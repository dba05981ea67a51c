#pragma once
// Drive types (GetDriveTypeA) from the filesystem under a drive's root.
#include <string>

#include "platform/mount_table.h"

namespace vb {

// The names a drive mapping gives its type with ("removable", "fixed", "remote", "cdrom",
// "ramdisk"), and back; -1 and "" for what has no name.
int DriveTypeFromName(const std::string& name);
std::string DriveTypeName(int type);

// Network filesystems: nfs, cifs, smb3, fuse.sshfs, 9p and their kin.
bool IsRemoteFsType(const std::string& fsType);
// Filesystems that never hold the user's data: proc, sysfs, cgroup, devpts, ..., and the
// image filesystems squashfs and overlay.
bool IsSystemFsType(const std::string& fsType);

// The type of a mounted filesystem: remote (4) for network filesystems; CD-ROM (5) for
// iso9660, udf or a /dev/sr* device; RAM disk (6) for tmpfs and ramfs; removable (2) for a
// block device whose disk is removable or hangs on USB, or a mount below /media or
// /run/media; fixed (3) otherwise. The device is looked up below sysRoot + "/sys/dev/block"
// (sysRoot is empty for this system).
int MountDriveType(const MountEntry& mount, const std::string& sysRoot = "");

// The type of the filesystem that holds a host folder now; no root dir (1) when it does not
// exist.
int FolderDriveType(const std::string& hostPath);

// GetDriveTypeA for a drive letter (either case): the type its mapping names, else that of
// its root's filesystem. A removable drive without its medium stays removable (as a floppy
// drive without a disk); any other drive without a root, and a letter the table lacks, has
// no root dir (1).
int GetDriveType(char letter);

}  // namespace vb
