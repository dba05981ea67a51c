#pragma once
// One new or changed file into the new archive.
#include "zip/run_state.h"

namespace vb {

class ArchiveOutput;

// The largest size and offset a 32-bit field holds, and the most entries the end record counts.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMaxEntries = 0xFFFF;

// Writes the entry's local header, its data and, where the stream cannot go back, a data
// descriptor; then the header is rewritten with the real CRC, sizes and method. 0 on success;
// 18 when the file's information cannot be had, it cannot be opened or it is too big for the
// archive, having written nothing; else 4, 10, 11 or 14.
int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out);

// Whether a name ends with one of the suffixes of a list separated by ':' or ';'.
bool MatchesStoreSuffix(const std::string& name, const std::string& list);

}  // namespace vb
