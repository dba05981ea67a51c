#pragma once
// The temporary archive: made beside the archive (or in the -b directory) as "_Z", a letter and
// five digits of the thread id, and moved over the old archive once it is whole.
#include <string>

#include "zip/run_state.h"

namespace vb {

// The name for a letter: the temporary directory, "_Z", the letter, the thread id's last five
// digits.
std::string TempArchiveName(const RunState& run, char letter);

// Creates the temporary archive (mode 0600, never over an existing file or through a link),
// taking the first free letter; sets run.output and run.tempArchiveName. Ends the run with 4
// when every letter is taken, 14 when the destination is full, else 10.
void CreateTempArchive(RunState& run);

// Puts the finished (flushed and closed) temporary archive in the old one's place by a rename,
// so the old archive stays until the new one is there; across filesystems through a copy
// beside the archive. 0, 14 for a full destination, or 15.
int ReplaceArchive(RunState& run);

}  // namespace vb
