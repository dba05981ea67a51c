#pragma once
// Opening, creating, renaming and removing files by DOS or host path. Each call that fails
// returns -1 or false and leaves the reason in errno.
#include <cstdint>
#include <string>

namespace vb {

// Opens a regular file for reading (a symbolic link followed). FIFOs, sockets and devices are
// never opened: they fail with EINVAL (and a FIFO never blocks the caller).
int OpenRegularForReading(const std::string& name);

// The same for a name below an open directory (or AT_FDCWD).
int OpenRegularForReadingAt(int dir, const std::string& name);

// Creates a new file for writing with the given mode: never through a symbolic link and never
// over an existing file (O_EXCL, O_NOFOLLOW).
int CreateNewFile(const std::string& name, unsigned mode);

// Opens an existing regular file for reading and writing, not through a symbolic link.
int OpenForUpdate(const std::string& name);

// rename(2) of one name over the other.
bool RenameFile(const std::string& from, const std::string& to);

// unlink(2).
bool RemoveFile(const std::string& name);

// rmdir(2).
bool RemoveDirectory(const std::string& name);

// Whether a file or directory of this name exists (a dangling link counts).
bool NameExists(const std::string& name);

// Sets the access and modification time of a file, in seconds since the epoch.
bool SetFileTime(const std::string& name, int64_t seconds);

// Flushes a directory's entries to disk (after a rename into it).
bool SyncDirectoryOf(const std::string& name);

// A full destination, whatever call reports it: no space, over quota, file too large.
bool IsFullDiskError(int error);

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& hostPath);

}  // namespace vb
