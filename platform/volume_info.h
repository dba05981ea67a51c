#pragma once
// What GetVolumeInformationA and WNetGetConnectionA tell about a drive: its volume label, the
// longest name its filesystem takes, and the remote name of a network drive.
#include <optional>
#include <string>

#include "platform/mount_table.h"

namespace vb {

// The label of a mounted filesystem, as /dev/disk/by-label names it (below sysRoot; empty
// for this system); empty when it has none.
std::string MountVolumeLabel(const MountEntry& mount, const std::string& sysRoot = "");

// What tells one medium from another: "uuid:" and the filesystem's UUID (/dev/disk/by-uuid), else
// "label:" with the label and the device's size in bytes; empty when none of them is known (no
// device behind the mount). Read below sysRoot, as the label is.
std::string MountMediumIdentity(const MountEntry& mount, const std::string& sysRoot = "");

// The volume label of a drive (either case); nothing when the drive has no root.
std::optional<std::string> GetVolumeLabel(char letter);

// The longest file name component the drive's filesystem takes (statvfs f_namemax): 255 on
// most, 12 on an msdos filesystem, which holds short names only. Nothing without a root.
std::optional<unsigned long> GetMaxComponentLength(char letter);

// The remote name of a network drive: the mount source ("//server/share", "host:/export").
// Nothing when the drive's root is not on a network filesystem.
std::optional<std::string> GetRemoteName(char letter);

// The mount that holds a drive's root now, read from the live mount table.
std::optional<MountEntry> DriveMount(char letter);

}  // namespace vb
