#pragma once
// The entries of one archive pass compressed on several threads: the files to deflate are
// compressed ahead by the process's compression threads, each entry one stream exactly as at its
// turn, and written into the archive in the pass's own order by the run's thread. A file of up
// to kAheadSizeLimit bytes is compressed into memory, a bigger one into a spill file beside the
// archive being written (zip/spill_file.h), which is copied into the archive at its turn.
// Everything else (stored files, links, directories, standard input, files that may pass 4 GiB)
// is compressed by the run's thread at its turn, straight into the archive, as in a sequential
// run. Memory stays bounded: at most twice the thread count of entries are held at once across
// every run of the process, each in memory up to about kAheadSizeLimit bytes.
//
// A full disk is met where the sequential run meets it: a spill that cannot be written leaves
// its entry to the run's thread, and a write of the archive that finds the disk full first
// gives back the room of every spill (and ends spilling for the pass) and is tried again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dir_handle.h"
#include "zip/compress_entry.h"
#include "zip/run_state.h"

namespace vb {

class ArchiveOutput;

constexpr int64_t kAheadSizeLimit = 4 << 20;
// The bytes to compress below which a run compresses every entry at its turn.
constexpr uint64_t kWorthAhead = 4 << 20;

class EntryPipeline {
 public:
  // A pipeline for the entries that the archive pass will compress (the selected entries of the
  // old archive, then the found names, in that order); null when the run compresses each at its
  // turn (one thread, or an output that cannot seek).
  static std::unique_ptr<EntryPipeline> Start(RunState& run, ArchiveOutput& out);
  ~EntryPipeline();
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Compresses the pass's next entry into the archive: the same result as CompressEntry.
  int Compress(RunState& run, ZipEntry& entry, ArchiveOutput& out);

 private:
  struct Job {
    ZipEntry entry;
    PreparedEntry prepared;
    bool posted = false;
    bool done = false;
  };

  EntryPipeline(RunState& run, ArchiveOutput& out, std::vector<ZipEntry> entries, int threads);
  void PostMore();
  void Prepare(size_t index);
  // On the run's thread: ends spilling for the pass, waits for the entries under way and closes
  // every spill that waits for its turn (those entries are then compressed at their turn).
  // True the first time.
  bool DropSpills();
  // Whether the archive's file system has room for a spill's copy while the spill still holds
  // its own.
  bool RoomToCopy(const SpillFile& spill) const;

  RunOptions options_;
  ArchiveOutput& out_;
  int spillDirectory_ = -1;  // -1: no spills, big files are compressed at their turn
  std::atomic<bool> stopSpills_{false};
  // The archive's room maker reaches the pipeline through this while it lives.
  std::shared_ptr<EntryPipeline*> self_;
  std::shared_ptr<const DirHandle> directory_;
  std::string directoryName_;
  std::vector<Job> jobs_;
  size_t window_;
  size_t next_ = 0;     // the next job to be written
  size_t posted_ = 0;   // jobs up to here have been posted or written
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;     // posted and not yet finished
  int held_ = 0;        // places of the memory budget that this pipeline holds
  bool cancelled_ = false;
  bool broken_ = false;  // the pass asked for an entry out of order: no more ahead
};

}  // namespace vb
