#include "zip/entry_pipeline.h"

#include <unistd.h>

#include <new>

#include "platform/free_space.h"
#include "platform/host_path.h"
#include "zip/archive_io.h"
#include "zip/compression_pool.h"
#include "zip/run_control.h"
#include "zip/zip_run.h"

namespace vb {

std::unique_ptr<EntryPipeline> EntryPipeline::Start(RunState& run, ArchiveOutput& out) {
  const int threads = ZipThreads();
  if (threads <= 1 || !out.IsSeekable() || run.options.copyOnly) return nullptr;
  // A run with little to compress goes faster alone: the threads would cost more in handing
  // entries over than they save (a backup run has its directories on other threads anyway).
  // A size not known from the collection counts as worth it.
  uint64_t work = 0;
  auto count = [&work](const std::optional<FileStatus>& collected) {
    work += collected ? collected->size : static_cast<uint64_t>(kAheadSizeLimit);
  };
  std::vector<ZipEntry> entries;
  if (run.options.action != ZipAction::Delete)
    for (const ZipEntry& e : run.entries)
      if (e.selected) {
        entries.push_back(e);
        count(e.collected);
      }
  for (const FoundName& found : run.foundNames) {
    ZipEntry e;
    e.fileSystemName = found.fileSystemName;
    e.storedName = found.storedName;
    e.selected = true;
    e.dosStyle = found.dosStyle;
    entries.push_back(std::move(e));
    count(found.collected);
  }
  if (entries.size() < 2 || work < kWorthAhead) return nullptr;
  CompressionPool::Get().EnsureThreads(threads);
  std::unique_ptr<EntryPipeline> pipeline(new EntryPipeline(run, out, std::move(entries), threads));
  pipeline->PostMore();
  return pipeline;
}

EntryPipeline::EntryPipeline(RunState& run, ArchiveOutput& out, std::vector<ZipEntry> entries, int threads)
    : options_(run.options),
      out_(out),
      directory_(CurrentDirectoryHandle()),
      directoryName_(CurrentDirectory()),
      window_(2 * static_cast<size_t>(threads)) {
  jobs_.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) jobs_[i].entry = std::move(entries[i]);
  // Big files are spilled beside the archive being written (a grown archive is its own).
  const std::string& output = run.growInPlace ? run.archiveName : run.tempArchiveName;
  if (!output.empty() && output != "-") spillDirectory_ = OpenSpillDirectory(output, out.Fd());
  if (spillDirectory_ >= 0) {
    self_ = std::make_shared<EntryPipeline*>(this);
    out.SetRoomMaker([self = self_] { return *self && (*self)->DropSpills(); });
  }
}

EntryPipeline::~EntryPipeline() {
  stopSpills_ = true;  // a big file under way ends at once
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_ = true;
    // The tasks posted hold this pipeline: each is waited for (those not begun end at once).
    finished_.wait(lock, [this] { return running_ == 0; });
    if (held_ > 0) CompressionPool::Get().Release(held_);
  }
  // The archive may be gone already (an abort closes it first): its room maker only forgets
  // the pipeline. The spills waiting for their turn close with the jobs.
  if (self_) *self_ = nullptr;
  if (spillDirectory_ >= 0) close(spillDirectory_);
}

void EntryPipeline::PostMore() {
  CompressionPool& pool = CompressionPool::Get();
  if (posted_ < next_) posted_ = next_;
  while (!broken_ && posted_ < jobs_.size() && posted_ - next_ < window_) {
    if (!pool.TryAcquire()) return;
    size_t index = posted_++;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_[index].posted = true;
      ++running_;
      ++held_;
    }
    pool.Post([this, index] { Prepare(index); });
  }
}

void EntryPipeline::Prepare(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) {
      jobs_[index].done = true;
      --running_;
      finished_.notify_all();
      return;
    }
  }
  // The names are taken where the run's own thread takes them.
  SetCurrentDirectoryHandle(directory_, directoryName_);
  thread_local RunState scratch;
  scratch.options = options_;
  PreparedEntry prepared;
  try {
    prepared = PrepareEntry(scratch, jobs_[index].entry, {kAheadSizeLimit, spillDirectory_, &stopSpills_});
  } catch (const RunAborted&) {
    prepared = PreparedEntry{};  // left to the run's thread, which meets the same failure
  } catch (const std::bad_alloc&) {
    prepared = PreparedEntry{};
  }
  scratch.abortNesting = 0;
  SetCurrentDirectoryHandle(nullptr, "/");
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_[index].prepared = std::move(prepared);
  jobs_[index].done = true;
  --running_;
  finished_.notify_all();
}

int EntryPipeline::Compress(RunState& run, ZipEntry& entry, ArchiveOutput& out) {
  if (broken_ || next_ >= jobs_.size() || jobs_[next_].entry.storedName != entry.storedName ||
      jobs_[next_].entry.fileSystemName != entry.fileSystemName) {
    broken_ = true;  // never expected: the pass goes on entry by entry
    return CompressEntry(run, entry, out);
  }
  Job& job = jobs_[next_];
  ++next_;
  if (!job.posted) {
    PostMore();
    return CompressEntry(run, entry, out);
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&job] { return job.done; });
    --held_;
  }
  CompressionPool::Get().Release();
  PostMore();
  PreparedEntry prepared = std::move(job.prepared);
  job.entry = ZipEntry{};
  if (prepared.spill.IsOpen() && !RoomToCopy(prepared.spill)) {
    // The copy might not fit beside its spill where the entry alone would: every spill goes,
    // and the entry is compressed at its turn, as in a sequential run.
    prepared = PreparedEntry{};
    DropSpills();
  }
  return CommitPreparedEntry(run, entry, prepared, out);
}

bool EntryPipeline::DropSpills() {
  if (spillDirectory_ < 0 || stopSpills_.exchange(true)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // A big file under way stops being read and its spill closes; one not begun is never spilled.
  finished_.wait(lock, [this] { return running_ == 0; });
  for (size_t i = next_; i < jobs_.size(); ++i)
    if (jobs_[i].prepared.spill.IsOpen()) jobs_[i].prepared = PreparedEntry{};
  return true;
}

bool EntryPipeline::RoomToCopy(const SpillFile& spill) const {
  // Room for the copy, the archive's buffer and the header, with a margin for the blocks.
  std::optional<DiskSpace> space = FreeSpaceOf(out_.Fd());
  return space && space->FreeBytes() >= spill.Size() + kChunkSize + (1 << 20);
}

}  // namespace vb
