#pragma once
// The directory list "$backup.dir": one line per entry of the source directory, gathered while
// the directory is scanned and written beside its archive after the archive was written.
#include <cstdint>
#include <string>

namespace vb {

// Appends the entry's line: "[name]" for a directory, else the size (its low 32 bits, signed),
// the creation date and time in local time, and the name. Names beginning with '.' get none.
void AppendDirListEntry(std::string& buffer, const std::string& name, bool isDirectory,
                        uint64_t size, int64_t creationTime);

// Writes the buffer to the list file (a DOS path). 0, or the Win32 error (112 on a full disk).
int WriteDirectoryList(const std::string& dosPath, const std::string& buffer);

}  // namespace vb
