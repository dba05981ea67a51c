#pragma once
// One new or changed file into the new archive.
#include "zip/run_state.h"

namespace vb {

class ArchiveOutput;

// Writes the entry's local header, its data and, where the stream cannot go back, a data
// descriptor; then the header is rewritten with the real CRC, sizes and method. 0 on success;
// 18 when the file's information cannot be had or it cannot be opened, having written nothing;
// else 4, 10, 11 or 14. Sizes and offsets past 32 bits go into Zip64 blocks.
int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out);

// Whether a name ends with one of the suffixes of a list separated by ':' or ';'.
bool MatchesStoreSuffix(const std::string& name, const std::string& list);

}  // namespace vb
