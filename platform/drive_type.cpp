/*
 * Sorts mounted filesystems into drive types by filesystem name, device and mount point, and
 * converts between types and their names in drive mappings. The drive table calls these functions
 * while it builds its entries. GetDriveType goes the other way: it looks the letter up in that
 * table, then has FolderDriveType read the mount table afresh, unless the entry alone settles the
 * answer.
 */
#include "platform/drive_type.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/drive_table.h"
#include "platform/make_dirs.h"

namespace vb {
namespace {

bool OneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

// Empty when the path does not resolve, which the callers take as "not there".
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool FileSaysOne(const std::string& path) {
  std::ifstream f(path);
  std::string v;
  return f && std::getline(f, v) && v == "1";
}

// A block device whose disk is removable, or that hangs on a USB bus.
bool RemovableDevice(const std::string& majorMinor, const std::string& sysRoot) {
  // Major number 0, as in "0:45", marks a mount without a block device of its own, so there is
  // nothing to look up.
  if (majorMinor.empty() || majorMinor.rfind("0:", 0) == 0) return false;
  // The entry is a symlink; resolved, its path names the buses the device hangs on.
  std::string device = RealPath(sysRoot + "/sys/dev/block/" + majorMinor);
  if (device.empty()) return false;
  // Only "/usb" followed by a digit counts, as in "/usb1/"; other names that start with "usb" are
  // passed over.
  for (size_t at = device.find("/usb"); at != std::string::npos; at = device.find("/usb", at + 1))
    if (at + 4 < device.size() && device[at + 4] >= '0' && device[at + 4] <= '9') return true;
  // A partition's own folder has no "removable"; its disk's folder, one up, has.
  return FileSaysOne(device + "/removable") || FileSaysOne(ParentFolder(device) + "/removable");
}

}  // namespace

// On -1, ParseRootAndType keeps the ':' in the root, so "/mnt/a:b" stays whole.
int DriveTypeFromName(const std::string& name) {
  if (name == "removable") return kDriveRemovable;
  if (name == "fixed") return kDriveFixed;
  if (name == "remote") return kDriveRemote;
  if (name == "cdrom") return kDriveCdrom;
  if (name == "ramdisk") return kDriveRamdisk;
  return -1;
}

std::string DriveTypeName(int type) {
  switch (type) {
    case kDriveRemovable: return "removable";
    case kDriveFixed: return "fixed";
    case kDriveRemote: return "remote";
    case kDriveCdrom: return "cdrom";
    case kDriveRamdisk: return "ramdisk";
    default: return "";
  }
}

bool IsRemoteFsType(const std::string& t) {
  return OneOf(t, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "virtiofs", "afs",
                   "ceph", "glusterfs", "lustre", "coda", "davfs", "fuse.sshfs",
                   "fuse.glusterfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.ceph"});
}

// tmpfs is not listed, so one mounted below /mnt still gets a letter, as a RAM disk.
bool IsSystemFsType(const std::string& t) {
  return OneOf(t, {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "securityfs",
                   "debugfs", "tracefs", "pstore", "bpf", "configfs", "fusectl", "mqueue",
                   "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nfsd",
                   "selinuxfs", "nsfs", "squashfs", "overlay", "erofs", "fuse.squashfuse",
                   "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse"});
}

// The order decides: a disc mounted below /media is a CD-ROM because that test comes before the
// removable one.
int MountDriveType(const MountEntry& m, const std::string& sysRoot) {
  if (IsRemoteFsType(m.fsType)) return kDriveRemote;
  if (m.fsType == "iso9660" || m.fsType == "udf" || m.source.rfind("/dev/sr", 0) == 0)
    return kDriveCdrom;
  if (m.fsType == "tmpfs" || m.fsType == "ramfs") return kDriveRamdisk;
  if (RemovableDevice(m.majorMinor, sysRoot) || PathWithin(m.mountPoint, "/media") ||
      PathWithin(m.mountPoint, "/run/media"))
    return kDriveRemovable;
  return kDriveFixed;
}

int FolderDriveType(const std::string& hostPath) {
  std::string real = RealPath(hostPath);
  struct stat st;
  if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDriveNoRootDir;
  std::vector<MountEntry> mounts = ParseMountInfo(ReadMountInfo());
  const MountEntry* m = MountHolding(mounts, real);
  return m ? MountDriveType(*m) : kDriveFixed;
}

int GetDriveType(char letter) {
  std::optional<Drive> d = FindDrive(letter);
  if (!d) return kDriveNoRootDir;
  // Comes before the ready test, so a named type holds even while nothing is mounted at the root.
  if (d->typeGiven) return d->type;
  if (!d->ready) return d->type == kDriveRemovable ? kDriveRemovable : kDriveNoRootDir;
  return FolderDriveType(d->root);
}

}  // namespace vb
