#pragma once
// The temporary archive: made beside the archive (or in the -b directory) as "_Z", a letter and
// five random digits, locked while it is written, and moved over the old archive once it is whole.
#include <cstdint>
#include <string>
#include <vector>

#include "zip/run_state.h"

namespace vb {

// The name for a letter and five digits (0 .. 99999) in the run's temporary directory.
std::string TempArchiveName(const RunState& run, char letter, unsigned digits);

// Whether a file name (without its directory) has the form of a temporary archive: "_Z", a
// lower-case letter and five digits.
bool IsTempArchiveName(const std::string& leaf);

// Removes the temporary archives in a directory (a DOS or host path, "" for the current one)
// that no running engine holds locked: those a killed run left behind. Returns how many.
int RemoveStaleTempArchives(const std::string& directory);

// Creates the temporary archive (mode 0600, never over an existing file or through a link) under
// a name with random digits, trying new ones while a name is taken, and locks it; sets
// run.output, run.tempArchiveName and run.tempLockFd. Stale temporary archives in the same
// directory are removed first. Ends the run with 4 when no name is free, 14 when the destination
// is full, else 10.
void CreateTempArchive(RunState& run);

// Removes the temporary archive, if any, and gives up its lock.
void DiscardTempArchive(RunState& run);

// Puts the finished (flushed and closed) temporary archive in the old one's place by a rename,
// so the old archive stays until the new one is there; across filesystems through a copy
// beside the archive. 0, 14 for a full destination, or 15.
int ReplaceArchive(RunState& run);

// Grow mode writes into the archive itself, from the old directory's start on: the bytes that
// lay there (the old directory, end record and comment) are kept, so that a signal that ends
// the run can put them back. Forget once the archive is whole again.
void KeepGrownArchiveTail(int fd, uint64_t offset, std::vector<uint8_t> bytes);
void ForgetGrownArchiveTail();

// For a signal handler: removes the temporary archive being written, or gives an archive grown
// in place its old end back. Only calls that are safe in a signal handler are made.
void CleanUpAtSignal();

}  // namespace vb
