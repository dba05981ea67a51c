#pragma once
// The directory list "$backup.dir": one line per entry of the source directory, gathered while
// the directory is scanned and written beside its archive after the archive was written.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vb {

// Appends the entry's line: "[name]" for a directory, else the size (its low 32 bits, signed),
// the creation date and time in local time, and the name. Names beginning with '.' get none.
void AppendDirListEntry(std::string& buffer, const std::string& name, bool isDirectory,
                        uint64_t size, int64_t creationTime);

// Writes the buffer to the list file (a DOS path). 0, or the Win32 error (112 on a full disk).
int WriteDirectoryList(const std::string& dosPath, const std::string& buffer);

// A list read back: which files (with the size the list gives) and subdirectories the source
// directory held at the last run that wrote it.
struct DirectoryListFile {
  std::map<std::string, int64_t> files;
  std::set<std::string> directories;
};

// Parses a list's text; lines it cannot read are passed over.
DirectoryListFile ParseDirectoryList(const std::string& text);

struct WalkEntry;

// Whether the list file (a DOS path) exists and names other files or subdirectories than the
// entries of the directory now. A directory whose archive is up to date still gets its list
// again when a file was deleted or a folder renamed, so that the list always tells what the
// source held at the last run.
bool DirectoryListNamesDiffer(const std::string& dosPath, const std::vector<WalkEntry>& entries);

}  // namespace vb
