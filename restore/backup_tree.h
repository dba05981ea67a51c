#pragma once
// A backup tree as the runs leave it: below "%c:\BAK_%c" (and a job's additional path), one
// destination directory per source directory, holding "$backup.zip" (or, in the copy-only mode,
// the copies) and "$backup.dir".
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_handle.h"
#include "restore/directory_list_file.h"

namespace vb {

// The name of a file of the directory (host path) that equals `name` exactly, else without
// regard to case; regular files only.
std::optional<std::string> FindControlIn(const std::string& hostDir, const std::string& name);

// Opens a regular file for reading by its host path. The path is carried first: the opens take
// '\\' as a separator and turn private-use characters back, and a host name may hold either.
int OpenHostFileForReading(const std::string& hostPath);

// Opens a directory by its host path, of any length, as OpenHostFileForReading opens a file.
DirHandle OpenHostDirectory(const std::string& hostDir);

// The whole of a small regular file; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& hostPath);

// What one destination directory holds.
struct BackupFolder {
  std::optional<std::string> archive;   // host path of its archive
  std::vector<std::string> copies;      // names of the copies, when it has no archive
  std::vector<std::string> subfolders;  // names of its real subdirectories
  std::optional<DirectoryListFile> list;
};

// Reads a destination directory. False when it cannot be listed.
bool ReadBackupFolder(const std::string& hostDir, BackupFolder& folder);

// Where a backup folder lies and where its files came from.
struct BackupLocation {
  std::string host;       // the folder's host path
  std::string shown;      // the folder as the user gave it, for the lines that name it
  char sourceLetter = 0;  // the x of the BAK_x above it (upper case), 0 when there is none
  std::string original;   // host path of the source folder it mirrors; empty when unknown
};

// The folder named by a DOS path or a host path. The original place is the BAK_x drive's root
// and the path below BAK_x, less the additional path of a job that writes into the tree.
// Nothing when the folder does not exist.
std::optional<BackupLocation> LocateBackupFolder(const std::string& name,
                                                 const std::vector<std::string>& jobs);

// The backup trees that a --verify or --find argument names: a job's text, a drive letter with
// its colon (the tree of every job whose source it is), or a backup folder; empty: every job.
// A tree that does not exist is left out and named in `missing`.
std::vector<BackupLocation> TreesNamedBy(const std::string& what, const std::vector<std::string>& jobs,
                                         std::vector<std::string>& missing);

// Joins a folder as shown with a name below it, in the folder's own style ('\' for a DOS path).
std::string JoinShown(const std::string& shown, const std::string& name);

}  // namespace vb
