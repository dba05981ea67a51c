#pragma once
// The entries of one archive pass compressed on several threads: the small files to deflate are
// compressed ahead into memory by the process's compression threads, each entry one stream
// exactly as at its turn, and written into the archive in the pass's own order by the run's
// thread. Everything else (big files, stored ones, directories, standard input) is compressed
// by the run's thread at its turn, straight into the archive, as in a sequential run. Memory
// stays bounded: a file is done ahead only up to kAheadSizeLimit bytes, and at most twice the
// thread count of entries are held in memory at once across every run of the process.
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

  EntryPipeline(const RunState& run, std::vector<ZipEntry> entries, int threads);
  void PostMore();
  void Prepare(size_t index);

  RunOptions options_;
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
