#pragma once
// Host file-system operations of a backup run: listing a directory for the walk, resolving the
// run's DOS paths, creating and removing destination directories, and the small files the run
// reads and writes by name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vb {

// The Win32 error numbers that the backup run looks at.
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
  std::string name;
  bool isDirectory = false;      // directory attribute (also for a link to a directory)
  bool isSymlink = false;        // the entry itself is a symbolic link
  bool isRegular = false;        // a regular file, after following a link
  bool otherFilesystem = false;  // a directory on another filesystem than the listed one
  uint64_t size = 0;             // size of a regular file
  int64_t creationTime = 0;      // birth time, else modification time, in seconds since 1970
};

// Lists a host directory in the order the system gives, "." and ".." left out. False when the
// directory cannot be searched.
bool ListWalkDirectory(const std::string& hostDir, std::vector<WalkEntry>& entries);

// The host path of an absolute DOS path ("D:\BAK_C\WINDOWS"): the drive's root, then each
// component, found by its exact name where it exists, else by the first case-blind match in its
// directory, else taken as given. Empty when the drive has no root in the table.
std::optional<std::string> ResolveDosPath(const std::string& dosPath);

// What lstat says of a host path.
struct PathStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isSymlink = false;
  uint64_t device = 0;
};
PathStatus StatNoFollow(const std::string& hostPath);

// Creates one directory (mode 0700). Result: 0, or the Win32 error (183 when something of that
// name exists, 112 when the disk is full).
int CreateHostDirectory(const std::string& hostPath);

// Removes an empty directory, or a file or a link (never what a link points at). 0 or a Win32
// error.
int RemoveHostDirectory(const std::string& hostPath);
int DeleteHostFile(const std::string& hostPath);

// The size (low 32 bits) of a regular file that can be opened for reading; 0 for anything else.
// A FIFO or a device is never opened.
uint32_t RegularFileSize(const std::string& hostPath);

// Whether a regular file can be opened for reading by this process.
bool CanReadRegularFile(const std::string& hostPath);

// Writes a whole file, created with mode 0600 or truncated, never through a link at its last
// component. 0 or the Win32 error (112 when the disk is full).
int WriteWholeFile(const std::string& hostPath, const std::string& data);

}  // namespace vb

namespace vb {

// What identifies one version of a file: it changes when the file is replaced or rewritten.
struct FileStamp {
  uint64_t inode = 0;
  int64_t mtimeNs = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::string& hostPath);

// A time in seconds since 1970 as local time.
struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime LocalDateTimeOf(int64_t seconds);

}  // namespace vb

namespace vb {

// Makes a DOS directory the current directory of the calling thread's run (the process's own
// current directory never changes). False when it is not a directory that can be entered.
bool EnterRunDirectory(const std::string& dosPath);

}  // namespace vb

namespace vb {

// The drive type of a DOS drive root ("D:\"): the type its mapping names, else fixed; no root
// dir (1) when its root does not exist.
int RunDriveType(const std::string& driveRoot);

// Whether the medium of a drive is ready and empty (no entry but lost+found at its root).
enum class MediumState { NotReady, Empty, HoldsFiles };
MediumState QueryMedium(const std::string& driveRoot);

}  // namespace vb
