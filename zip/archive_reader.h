#pragma once
// Reading the old archive into the run's entry list.
#include "zip/run_state.h"

namespace vb {

class ArchiveFile;

// Reads the archive named by the run: 0 (also when there is none), 2 unexpected end, 3 invalid
// structure, 4 out of memory or 11 read failure. An archive read with entries or a preamble
// stays open as run.oldArchiveFd, the handle its entries are copied from.
int ReadArchive(RunState& run);

// The same for an archive already open.
int ReadArchiveFrom(RunState& run, ArchiveFile& file);

}  // namespace vb
