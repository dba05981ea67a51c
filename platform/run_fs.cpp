/*
 * Walks directory trees by open descriptor, and creates directories and small files. A walk starts
 * in OpenWalkRoot, which fills the WalkRoot that later OpenWalkSubdirectory and ListWalkDirectory
 * calls compare against to notice another mount. FillSizesAndTimes runs on a finished listing,
 * which leaves sizes and times at 0. The creating functions turn errno into Win32 numbers.
 */
#include "platform/run_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/dir_entries.h"
#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"

namespace vb {

int Win32ErrorOf(int err) {
  // Tested first, since the default below would report a full disk as access denied.
  if (IsFullDiskError(err)) return kErrorDiskFull;
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EEXIST: return kErrorAlreadyExists;
    default: return kErrorAccessDenied;
  }
}

namespace {

// The device and mount that a statx tells.
WalkRoot MountIn(const struct statx& sx) {
  // stx_mnt_id holds a value only when the kernel sets STATX_MNT_ID in the returned mask.
  WalkRoot where;
  where.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  where.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
  where.mountId = where.hasMountId ? sx.stx_mnt_id : 0;
  return where;
}

// The device and mount of an open directory, or of an entry below it.
bool MountOf(int dir, const char* name, int flags, WalkRoot& where) {
  struct statx sx;
  if (statx(dir, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return false;
  where = MountIn(sx);
  return true;
}

// Mount ids count only when both sides have one; otherwise the device alone decides, and a bind
// mount of the same filesystem passes as the same mount.
bool SameMount(const WalkRoot& a, const WalkRoot& root) {
  return a.device == root.device && (!a.hasMountId || !root.hasMountId || a.mountId == root.mountId);
}

}  // namespace

DirHandle OpenWalkRoot(const std::string& dir, WalkRoot& root) {
  std::optional<ResolvedName> where = ResolveName(dir);
  if (!where) return DirHandle();
  DirHandle handle(openat(where->dir, where->rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.valid() && !MountOf(handle.fd(), "", AT_EMPTY_PATH, root)) handle.Reset();
  struct statvfs vfs;
  // Must follow MountOf, which assigns the whole WalkRoot and would put nameLimit back to 0.
  if (handle.valid() && fstatvfs(handle.fd(), &vfs) == 0) root.nameLimit = vfs.f_namemax;
  return handle;
}

DirHandle OpenWalkSubdirectory(int parent, const std::string& name, const WalkRoot& root) {
  DirHandle handle(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!handle.valid()) return handle;
  WalkRoot self;
  if (!MountOf(handle.fd(), "", AT_EMPTY_PATH, self)) {
    handle.Reset();
  } else if (!SameMount(self, root)) {
    handle.Reset();
    // Set after Reset, so that closing the handle cannot overwrite it.
    errno = EXDEV;
  }
  return handle;
}

bool ListWalkDirectory(int dir, const WalkRoot& root, std::vector<WalkEntry>& entries) {
  entries.clear();
  return ForEachDirectoryEntry(dir, [&](const char* name, unsigned char type) {
    WalkEntry w;
    w.name = CarriedName(name);
    if (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN) {
      // The kind and, for a directory, its device and mount, in one call.
      struct statx sx;
      if (statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return;  // gone meanwhile
      w.isSymlink = S_ISLNK(sx.stx_mode);
      mode_t kind = sx.stx_mode;
      if (w.isSymlink) {
        // Flags 0 follow the link. When that fails, kind stays that of the link, so the entry is
        // neither a directory nor a regular file.
        struct stat target;
        if (fstatat(dir, name, &target, 0) == 0) kind = target.st_mode;  // else dangling
      }
      w.isDirectory = S_ISDIR(kind);
      w.isRegular = S_ISREG(kind);
      // Tests the entry's own mode, not kind: a link to a directory has isDirectory set but never
      // otherFilesystem.
      if (S_ISDIR(sx.stx_mode)) {
        // Compared with the drive's root, not with this directory: what matters is where the
        // walk began.
        w.otherFilesystem = !SameMount(MountIn(sx), root);
      }
    } else {
      w.isRegular = type == DT_REG;
    }
    entries.push_back(std::move(w));
  }, ListThrough::kThisDescriptor);
}

void FillSizesAndTimes(int fd, std::vector<WalkEntry>& entries) {
  for (WalkEntry& w : entries) {
    if (w.isDirectory) continue;
    const std::string host = HostNameOf(w.name);
    struct statx sx;
    if (statx(fd, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;
    w.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    w.size = sx.stx_size;
    // For a link, statx gave the length of the link itself, so the size of the regular file it
    // leads to replaces it, or 0. The creation time stays the link's own.
    if (w.isSymlink) {
      struct stat target;
      w.size = fstatat(fd, host.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)
                   ? static_cast<uint64_t>(target.st_size)
                   : 0;
    } else if (!S_ISREG(sx.stx_mode)) {
      w.size = 0;
    }
  }
}

bool DirectoryWithin(const std::string& inner, const std::string& outer) {
  std::optional<std::string> in = HostPathOf(inner), out = HostPathOf(outer);
  if (!in || !out) return false;
  char inReal[PATH_MAX], outReal[PATH_MAX];
  if (!realpath(in->c_str(), inReal) || !realpath(out->c_str(), outReal)) return false;
  std::string a = inReal, b = outReal;
  // The test below would fail for "/": with "/home" it would look for a slash at index 1 and find
  // 'h'.
  if (b == "/") return true;
  // The slash keeps "/a/bc" out of "/a/b": the first four characters match, but the next is 'c'.
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

int CreateOneDirectory(const std::string& name) {
  std::optional<ResolvedName> where = ResolveName(name);
  if (!where) return kErrorPathNotFound;
  return mkdirat(where->dir, where->rest.c_str(), 0700) == 0 ? kErrorSuccess : Win32ErrorOf(errno);
}

int WriteWholeFile(const std::string& name, const std::string& data) {
  std::optional<ResolvedName> where = ResolveName(name);
  if (!where) {
    errno = ENOENT;
    return kErrorPathNotFound;
  }
  // Written as archives are: a new file beside it, flushed, renamed over the old one, and the
  // directory flushed, so that a crash leaves the old file or the whole new one.
  std::string temp;
  int fd = CreateTempBeside(where->dir, where->rest, temp);
  if (fd < 0) return Win32ErrorOf(errno);
  // Takes the error as an argument because close and unlinkat may change errno, which the caller
  // reads afterwards.
  auto fail = [&](int err) {
    if (fd >= 0) close(fd);
    unlinkat(where->dir, temp.c_str(), 0);
    errno = err;
    return Win32ErrorOf(err);
  };
  if (int err = WriteAll(fd, data.data(), data.size())) return fail(err);
  if (fsync(fd) != 0) return fail(errno);
  int closed = close(fd);
  // Keeps fail from closing the number again, which another thread may have been given meanwhile.
  fd = -1;
  if (closed != 0) return fail(errno);
  if (renameat(where->dir, temp.c_str(), where->dir, where->rest.c_str()) != 0) return fail(errno);
  // The new file is already in place here and stays there even when an error is returned. EIO
  // stands in for an errno of 0, which would map to success.
  if (!SyncDirectoryOf(name)) return Win32ErrorOf(errno ? errno : EIO);
  return kErrorSuccess;
}

}  // namespace vb
