#pragma once
// One new or changed file into the new archive.
#include <cstdint>
#include <vector>

#include "zip/run_state.h"

namespace vb {

class ArchiveOutput;

// Writes the entry's local header, its data and, where the stream cannot go back, a data
// descriptor; then the header is rewritten with the real CRC, sizes and method. 0 on success;
// 18 when the file's information cannot be had or it cannot be opened, having written nothing;
// else 4, 10, 11 or 14. Sizes and offsets past 32 bits go into Zip64 blocks.
int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out);

// An entry compressed ahead of its turn, on another thread, into memory: what its local header
// will say and its data, exactly as CompressEntry would write them.
struct PreparedEntry {
  enum Kind {
    LeftToWriter,  // not done ahead (not a small regular file to deflate): CompressEntry at its turn
    Unreadable,    // 18: its information cannot be had, it cannot be opened or a read failed
    Ready,
  };
  Kind kind = LeftToWriter;
  ZipEntry entry;
  std::vector<uint8_t> data;
  bool binaryWithLineEnds = false;  // the warning about -l goes out when the entry is written
};

// Prepares an entry on a thread of its own: `scratch` is that thread's run state (the run's
// options, its own deflater); only a regular file of at most sizeLimit bytes to deflate is done.
// Touches nothing shared but the file system.
PreparedEntry PrepareEntry(RunState& scratch, const ZipEntry& entry, int64_t sizeLimit);

// Writes a prepared entry at the archive's present end, with the same result as CompressEntry
// (which it calls for an entry left to the writer).
int CommitPreparedEntry(RunState& run, ZipEntry& entry, PreparedEntry& prepared, ArchiveOutput& out);

// Whether a name ends with one of the suffixes of a list separated by ':' or ';'.
bool MatchesStoreSuffix(const std::string& name, const std::string& list);

}  // namespace vb
