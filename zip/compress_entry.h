#pragma once
// One new or changed file into the new archive.
#include <atomic>
#include <cstdint>
#include <vector>

#include "zip/run_state.h"
#include "zip/spill_file.h"

namespace vb {

class ArchiveOutput;

// Writes the entry's local header, its data and, where the stream cannot go back, a data
// descriptor; then the header is rewritten with the real CRC, sizes and method. 0 on success;
// 18 when the file's information cannot be had or it cannot be opened, having written nothing;
// else 4, 10, 11 or 14. Sizes and offsets past 32 bits go into Zip64 blocks.
int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out);

// An entry compressed ahead of its turn, on another thread: what its local header will say and
// its data (in memory, or in a spill file for a big one), exactly as CompressEntry would write
// them.
struct PreparedEntry {
  enum Kind {
    LeftToWriter,  // not done ahead (not a regular file to deflate): CompressEntry at its turn
    Unreadable,    // 18: its information cannot be had, it cannot be opened or a read failed
    Ready,
  };
  Kind kind = LeftToWriter;
  ZipEntry entry;
  std::vector<uint8_t> data;
  SpillFile spill;  // open: the data is there instead
  bool binaryWithLineEnds = false;  // the warning about -l goes out when the entry is written
};

// Where an entry compressed ahead keeps its data until its turn.
struct AheadPlace {
  int64_t memoryUpTo = 0;   // a file of at most this many bytes goes into memory
  int spillDirectory = -1;  // a bigger one into a spill made here; -1: it is left to the writer
  // Once set, no spill is begun, and those under way give up.
  const std::atomic<bool>* stopSpills = nullptr;
};

// Prepares an entry on a thread of its own: `scratch` is that thread's run state (the run's
// options, its own deflater); only a regular file to deflate is done, kept where `place` says.
// Touches nothing shared but the file system.
PreparedEntry PrepareEntry(RunState& scratch, const ZipEntry& entry, const AheadPlace& place);

// Writes a prepared entry at the archive's present end, with the same result as CompressEntry
// (which it calls for an entry left to the writer, and for one whose spill cannot be read back).
int CommitPreparedEntry(RunState& run, ZipEntry& entry, PreparedEntry& prepared, ArchiveOutput& out);

// Whether a name ends with one of the suffixes of a list separated by ':' or ';'.
bool MatchesStoreSuffix(const std::string& name, const std::string& list);

}  // namespace vb
