/*
 * Answers questions about the volume behind a drive letter. DriveMount turns the letter into a
 * real path and finds the mount holding it; the label and remote name are then drawn from that
 * mount. Labels and UUIDs come from matching the mount's device against the links under /dev/disk,
 * and the size from sysfs. A missing drive or mount gives nullopt, whereas a mount without a label
 * gives an empty string.
 */
#include "platform/volume_info.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/statvfs.h>

#include "platform/drive_table.h"
#include "platform/drive_type.h"

namespace vb {
namespace {

// udev writes the bytes of a label that are not safe in a file name as \xHH.
std::string DecodeLabel(const std::string& name) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < name.size(); ++i) {
    // The bounds check leaves room for both digits, so a cut-off escape is copied as it stands.
    // "My\x20Disk" becomes "My Disk", as 2 * 16 + 0 is 32, a space.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The name of the link in a /dev/disk/by-* folder that leads to the mount's device, as udev
// wrote it; empty when there is none.
std::string DeviceLinkName(const MountEntry& mount, const std::string& sysRoot, const char* kind) {
  // A source that is not an absolute path, such as "tmpfs", names no device to look for.
  if (mount.source.empty() || mount.source[0] != '/') return "";
  std::string device = RealPath(sysRoot + mount.source);
  if (device.empty()) return "";
  std::string folder = sysRoot + "/dev/disk/" + kind;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::string found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Both sides are fully resolved, so relative links and device aliases still match. A dangling
    // link resolves to an empty path, which cannot equal the device.
    if (RealPath(folder + "/" + name) == device) {
      found = name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The device's size in bytes from its 512-byte sectors in sysfs; empty when unknown.
std::string DeviceSize(const MountEntry& mount, const std::string& sysRoot) {
  if (mount.majorMinor.empty()) return "";
  std::FILE* f = std::fopen((sysRoot + "/sys/dev/block/" + mount.majorMinor + "/size").c_str(), "r");
  if (!f) return "";
  unsigned long long sectors = 0;
  bool read = std::fscanf(f, "%llu", &sectors) == 1;
  std::fclose(f);
  // 2048 sectors give "1048576".
  return read ? std::to_string(sectors * 512) : "";
}

}  // namespace

std::string MountVolumeLabel(const MountEntry& mount, const std::string& sysRoot) {
  return DecodeLabel(DeviceLinkName(mount, sysRoot, "by-label"));
}

std::string MountMediumIdentity(const MountEntry& mount, const std::string& sysRoot) {
  // The UUID comes first, and label and size serve only when there is none. The prefixes keep the
  // two forms from being mistaken for each other.
  if (std::string uuid = DeviceLinkName(mount, sysRoot, "by-uuid"); !uuid.empty()) return "uuid:" + uuid;
  std::string label = MountVolumeLabel(mount, sysRoot), size = DeviceSize(mount, sysRoot);
  // One of the two is enough: a 1 MiB device without a label gives "label: size:1048576".
  if (label.empty() && size.empty()) return "";
  return "label:" + label + " size:" + size;
}

std::optional<MountEntry> DriveMount(char letter) {
  std::optional<std::string> root = DriveRoot(letter);
  if (!root) return std::nullopt;
  // Links are resolved first, since the mount is searched for by path and a link may lead into a
  // different one.
  std::string real = RealPath(*root);
  if (real.empty()) return std::nullopt;
  std::vector<MountEntry> mounts = ParseMountInfo(ReadMountInfo());
  const MountEntry* m = MountHolding(mounts, real);
  if (!m) return std::nullopt;
  // Returned as a copy, because m points into the local list of mounts.
  return *m;
}

std::optional<std::string> GetVolumeLabel(char letter) {
  std::optional<MountEntry> m = DriveMount(letter);
  if (!m) return std::nullopt;
  return MountVolumeLabel(*m);
}

std::optional<unsigned long> GetMaxComponentLength(char letter) {
  std::optional<std::string> root = DriveRoot(letter);
  struct statvfs vfs;
  // The missing root is tested first, so it is not dereferenced.
  if (!root || statvfs(root->c_str(), &vfs) != 0) return std::nullopt;
  return vfs.f_namemax;
}

std::optional<std::string> GetRemoteName(char letter) {
  std::optional<MountEntry> m = DriveMount(letter);
  // A local filesystem has no remote name, and a remote one with an empty source has none to give.
  if (!m || !IsRemoteFsType(m->fsType) || m->source.empty()) return std::nullopt;
  return m->source;
}

}  // namespace vb
