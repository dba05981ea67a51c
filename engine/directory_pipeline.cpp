#include "engine/directory_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/directory_walk.h"
#include "engine/disk_full.h"
#include "platform/open_file_limit.h"
#include "platform/task_pool.h"
#include "platform/test_seams.h"

namespace vb {
namespace {

// A directory's view of the run while it is worked on ahead of its turn: the run's options and
// a copy of its state, and every report kept back until the directory's turn.
class BufferedContext : public RunContext {
 public:
  explicit BufferedContext(const RunContext& run) {
    m_pBackupPage = run.m_pBackupPage;
    m_pZipPage = run.m_pZipPage;
    m_pFlags = run.m_pFlags;
    m_pExcludeDirs = run.m_pExcludeDirs;
    m_pExcludeFiles = run.m_pExcludeFiles;
    m_pIncludeFiles = run.m_pIncludeFiles;
    m_bFullBackup = run.m_bFullBackup;
    m_bCreateDirList = run.m_bCreateDirList;
    m_walkRoot = run.m_walkRoot;
    m_lastFullDest = run.m_lastFullDest;
    m_pDestRoot = run.m_pDestRoot;
  }

  void SetCurrentJob(const std::string& text) override { effects_.push_back({Kind::Job, text, ""}); }
  void SetCurrentPath(const std::string& text) override { effects_.push_back({Kind::Path, text, ""}); }
  void AddReportLine(const std::string& text) override {
    effects_.push_back({Kind::Report, text, ""});
    reported_ = true;
  }
  void ReportFatalError(const std::string& text, const std::string& reason) override {
    effects_.push_back({Kind::Fatal, text, reason});
  }
  void AddLogLine(const std::string& text) override { effects_.push_back({Kind::Log, text, ""}); }
  // The prompts are asked at the directory's turn, on the run's thread, never from here.
  int DiskPrompt(const DiskPromptRequest&) override { return kIdCancel; }

  size_t EffectCount() const { return effects_.size(); }
  bool Reported() const { return reported_; }

  // Shows the reports kept back from `from` up to `to`, in the order they came.
  void Replay(RunContext& run, size_t from, size_t to) const {
    for (size_t i = from; i < to && i < effects_.size(); ++i) {
      const Effect& e = effects_[i];
      switch (e.kind) {
        case Kind::Job: run.SetCurrentJob(e.text); break;
        case Kind::Path: run.SetCurrentPath(e.text); break;
        case Kind::Report: run.AddReportLine(e.text); break;
        case Kind::Fatal: run.ReportFatalError(e.text, e.reason); break;
        case Kind::Log: run.AddLogLine(e.text); break;
      }
    }
  }

  // Moves the subdirectories the scan pushed onto the run's stack, in the same order.
  void MoveStackTo(DirectoryStack& stack) {
    std::vector<DirectoryRecord> pushed;
    while (!m_dirStack.Empty()) pushed.push_back(m_dirStack.Pop());
    for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) stack.Push(std::move(*it));
  }

 private:
  enum class Kind { Job, Path, Report, Fatal, Log };
  struct Effect {
    Kind kind;
    std::string text, reason;
  };
  std::vector<Effect> effects_;
  bool reported_ = false;
};

void AddTally(RunTally& to, const RunTally& t) {
  to.directories += t.directories;
  to.files += t.files;
  to.archivesCreated += t.archivesCreated;
  to.archivesUpdated += t.archivesUpdated;
  to.archivesUnchanged += t.archivesUnchanged;
  to.foldersCopied += t.foldersCopied;
  to.filesBackedUp += t.filesBackedUp;
  to.bytesBackedUp += t.bytesBackedUp;
}

// What a directory's context found, taken into the run's own.
void TakeState(RunContext& run, const RunContext& c, bool errors, const RunTally& tally, const FullRunRecord& record) {
  if (errors) run.m_bErrorsFound = true;
  if (c.m_bFullRunIncomplete) run.m_bFullRunIncomplete = true;
  AddTally(run.m_tally, tally);
  run.m_fullRunRecord.MergeFrom(record);
}

struct InFlight {
  std::unique_ptr<BufferedContext> context;
  DirectoryRecord record;
  int scan = kScanSkip;
  size_t scanEffects = 0;   // the reports of the scan; the engine run's follow
  bool scanErrors = false;
  RunTally scanTally;       // the scan's counts and record, without the engine run's
  FullRunRecord scanRecord;
  bool reportedBeforeRun = false;
  int result = kBackupDone;
  bool done = false;
  // The parent directory's, while its engine run may not be done: a run can change what lies in
  // its destination directory (a copy that takes the place of a subdirectory's), so a
  // directory's own run waits for its parent's.
  std::shared_ptr<InFlight> parent;
};

size_t WalkWindow(int threads) {
  const size_t n = static_cast<size_t>(threads);
  const size_t files = OpenFileLimit();
  return std::max(8 * n, files == 0 ? 64 * n : std::min(64 * n, files / 4));
}

TaskPool& DirectoryWorkers() {
  static TaskPool pool;
  return pool;
}

}  // namespace

bool WalkInParallel(RunContext& run, DirectoryRecord first, int threads, const BackUpWithPromptsFn& backUp,
                    const AskAfterDiskFullFn& ask) {
  TaskPool& workers = DirectoryWorkers();
  workers.EnsureThreads(threads);
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::shared_ptr<InFlight>> flight;
  // A second abort request cuts the engine runs in flight short, as it does the one run of a
  // sequential walk: it is passed on while the run's thread waits.
  auto waitUntil = [&](const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(20), ready)) {
      if (run.m_bCutShort)
        for (const auto& other : flight) other->context->m_bCutShort = true;
    }
  };
  auto waitFor = [&](InFlight& f) { waitUntil([&f] { return f.done; }); };
  // Every directory in flight finishes its engine run; nothing of it is shown.
  auto finishAll = [&] {
    for (const auto& f : flight) waitFor(*f);
  };
  auto dropAll = [&] {
    finishAll();
    flight.clear();
  };

  // Directories are scanned well ahead of the workers, so that they stay busy while one with big
  // files holds the commits back (a big file is one stream, on one thread, while the others get
  // through many directories of small files); what waits is only a listing and its lines.
  // Each holds its directory open: never more than a quarter of the descriptors the process may
  // have, and never fewer than 8 for each thread. Of them at most 8 for each thread are not yet
  // backed up, so that an abort waits for no more than that.
  const size_t window = WalkWindow(threads);
  const size_t ahead = 8 * static_cast<size_t>(threads);
  size_t unfinished = 0;  // posted and not yet backed up; under the mutex
  auto mayPost = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return unfinished < ahead;
  };
  // The directory in flight that each scanned directory's handle belongs to.
  std::map<const DirHandle*, std::weak_ptr<InFlight>> byHandle;
  DirectoryRecord current = std::move(first);
  bool walking = true;
  std::shared_ptr<InFlight> front;  // the first directory in flight, and since when it is
  std::chrono::steady_clock::time_point frontSince;
  // How many may be in flight: 8 for each thread, up to the window only past a first directory
  // that takes its time (big files), so that a quick one is committed first and its lines come
  // as they would.
  size_t limit = ahead;
  for (;;) {
    while (walking && flight.size() < limit && !run.m_bAbort && mayPost()) {
      auto f = std::make_shared<InFlight>();
      f->context = std::make_unique<BufferedContext>(run);
      f->record = std::move(current);
      f->scan = ScanDirectory(*f->context, f->record);
      f->scanEffects = f->context->EffectCount();
      f->scanErrors = f->context->m_bErrorsFound;
      f->scanTally = f->context->m_tally;
      f->scanRecord = f->context->m_fullRunRecord;
      f->reportedBeforeRun = f->context->Reported();
      run.m_walkRoot = f->context->m_walkRoot;  // the top directory's scan notes the job's root
      f->context->MoveStackTo(run.m_dirStack);
      if (f->record.parent) {
        auto it = byHandle.find(f->record.parent.get());
        if (it != byHandle.end()) f->parent = it->second.lock();
      }
      if (f->record.handle) byHandle[f->record.handle.get()] = f;
      if (f->scan == kScanBackUp) {
        // The workers take the tasks in the walk's order, so a parent's task is running or done
        // when its child's begins: the wait ends.
        {
          std::lock_guard<std::mutex> lock(mutex);
          ++unfinished;
        }
        workers.Post([f, &mutex, &finished, &unfinished] {
          {
            std::unique_lock<std::mutex> lock(mutex);
            if (f->parent) finished.wait(lock, [&f] { return f->parent->done; });
          }
          int r = BackupDirectory(*f->context, f->record);
          std::lock_guard<std::mutex> lock(mutex);
          f->result = r;
          f->done = true;
          --unfinished;
          f->parent.reset();
          finished.notify_all();
        });
      } else {
        f->done = true;
      }
      flight.push_back(f);
      if (run.m_dirStack.Empty()) walking = false;
      else current = run.m_dirStack.Pop();
    }
    if (flight.empty()) return true;

    std::shared_ptr<InFlight> f = flight.front();
    if (f != front) {
      front = f;
      frontSince = std::chrono::steady_clock::now();
      limit = ahead;
    }
    bool frontDone = false;
    if (walking && flight.size() < window && !run.m_bAbort) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        frontDone = finished.wait_until(lock, frontSince + std::chrono::milliseconds(10), [&f] { return f->done; });
      }
      if (!frontDone) {
        // The first takes its time: the walk goes on as soon as any directory is backed up, and
        // the first holds back only its lines, not the workers.
        limit = window;
        waitUntil([&] { return (frontDone = f->done) || unfinished < ahead; });
      }
      if (!frontDone) continue;
    } else {
      waitFor(*f);
    }
    flight.pop_front();
    BufferedContext& c = *f->context;
    int r = f->scan == kScanBackUp ? f->result : kScanSkip;
    if (r == kBackupDiskFull) {
      // The destination is full: the prompts come at the directory's turn, with nothing else
      // running, as in a sequential run.
      finishAll();
      run.m_dirListEntries = c.m_dirListEntries;
      if (c.Reported() == f->reportedBeforeRun) {
        // Nothing was written (the engine left the old archive): the attempt is dropped and
        // the directory backed up again, alone, prompts and all.
        c.Replay(run, 0, f->scanEffects);
        TakeState(run, c, f->scanErrors, f->scanTally, f->scanRecord);
        r = backUp(run, f->record);
      } else {
        // The archive was written and its directory list found the disk full: the attempt
        // stands. The list is tried again alone (a directory beside it may have held the room
        // for a moment); only when that fails too do the prompts follow, as they would have.
        BufferedContext probe(run);
        probe.m_lastFullDest = DestinationOf(f->record);  // an archive up to date rewrites its list
        probe.m_dirListEntries = c.m_dirListEntries;
        const int again = BackupDirectory(probe, f->record);
        c.Replay(run, 0, c.EffectCount());
        TakeState(run, c, c.m_bErrorsFound, c.m_tally, c.m_fullRunRecord);
        if (again == kBackupDiskFull) {
          DiskFullAnswer answer = ask(run, f->record);
          if (answer == AnswerRetry) r = backUp(run, f->record);
          else if (answer == AnswerTerminate) run.m_bAbort = true;
        } else if (again == kBackupFatal) {
          probe.Replay(run, 0, probe.EffectCount());
          run.m_bErrorsFound = true;
          r = kBackupFatal;
        } else {
          r = kBackupDone;
        }
      }
    } else {
      c.Replay(run, 0, c.EffectCount());
      TakeState(run, c, c.m_bErrorsFound, c.m_tally, c.m_fullRunRecord);
    }
    if (PassTestPoint("directory").rfind("int", 0) == 0) {
      // A test's Ctrl+C is taken up by the other thread: the walk waits for it here, so that
      // it lands between these two directories.
      for (int i = 0; i < 10000 && !run.m_bAbort; ++i) usleep(1000);
    }
    if (r == kBackupFatal) {
      dropAll();
      run.m_dirStack.Clear();
      return false;
    }
    if (run.m_bAbort) {
      dropAll();
      return false;
    }
  }
}

}  // namespace vb
