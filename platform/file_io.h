#pragma once
// Opening, creating, renaming and removing files by DOS or host path. Each call that fails
// returns -1 or false and leaves the reason in errno.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;

namespace vb {

// Opens a regular file for reading (a symbolic link followed). FIFOs, sockets and devices are
// never opened: they fail with EINVAL (and a FIFO never blocks the caller).
int OpenRegularForReading(const std::string& name);

// The same for a name below an open directory (or AT_FDCWD).
int OpenRegularForReadingAt(int dir, const std::string& name);

// OpenRegularForReading that also gives the status of the file it opened (fstat), so that the
// caller need not ask for it again.
int OpenRegularForReading(const std::string& name, struct stat& opened);

// Creates a new file for writing with the given mode: never through a symbolic link and never
// over an existing file (O_EXCL, O_NOFOLLOW).
int CreateNewFile(const std::string& name, unsigned mode);

// Opens an existing regular file for reading and writing, not through a symbolic link.
int OpenForUpdate(const std::string& name);

// Writes all of size bytes, at offset or (offset -1) at the file's position; EINTR is retried.
// Returns 0 or the errno of the failure: a write that makes no progress (returns 0) is EIO,
// never a wait for ever and never taken for a full disk.
int WriteAll(int fd, const void* data, size_t size, int64_t offset = -1);

// Creates a new file (mode 0600, exclusively, never through a link) beside `rest` below the
// directory `dir`: `rest` + ".~vb" + random digits + "." + the try, so that no name another user
// could foresee stops the write. Opened for writing, or with `access` (O_RDWR). The descriptor,
// its name in `temp`; -1 with errno.
int CreateTempBeside(int dir, const std::string& rest, std::string& temp, int access = O_WRONLY);

// Reads the rest of an open file into text; EINTR is retried. Returns 0 or the errno of a read
// that failed (text then holds what came before it, which is no whole file).
int ReadAll(int fd, std::string& text);

// Takes an exclusive lock (flock) on an open file, waiting for it; it lasts while the file stays
// open through this descriptor or a dup of it.
bool LockFile(int fd);

// Removes a regular file that no process holds locked (flock): opened without following a link,
// locked without waiting, and unlinked only while its name still names the file locked. False
// when it is locked, gone, not a regular file or cannot be removed.
bool RemoveIfUnlocked(const std::string& name);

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

// The system's text for an errno value ("Input/output error").
std::string SystemErrorText(int error);

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& hostPath);

}  // namespace vb
