#include "zip/run_control.h"

#include <unistd.h>

#include "platform/file_io.h"
#include "zip/apply_action.h"
#include "zip/archive_io.h"
#include "zip/dos_time.h"
#include "zip/headers.h"
#include "zip/temp_archive.h"
#include "zip/zip_run.h"

namespace vb {

namespace {
ZipWarningSink g_warningSink = nullptr;
}  // namespace

void SetZipWarningSink(ZipWarningSink sink) { g_warningSink = sink; }

void ReportWarning(const std::string& text, const std::string& detail) {
  if (g_warningSink) g_warningSink(text, detail);
}

RunState::RunState() = default;

// Whatever ends a run, its files are closed and a temporary archive never stays behind.
RunState::~RunState() {
  if (oldArchiveFd >= 0) close(oldArchiveFd);
  ForgetGrownArchiveTail();
  output.reset();
  DiscardTempArchive(*this);
}

namespace {

// Grow mode wrote into the archive itself: it gets back the directory of its old entries at
// the old directory's place and is cut there, so it stays the archive it was.
// The failed stream keeps its error and may be closed already: the directory is written
// through a stream of its own, opened anew.
void RestoreGrownArchive(RunState& run) {
  run.output.reset();
  int fd = OpenForUpdate(run.archiveName);
  if (fd < 0) return;
  ArchiveOutput out(fd, run.centralStart);
  uint64_t count = 0, size = 0;
  for (const ZipEntry& e : run.entries) {
    if (e.localHeaderOffset >= run.centralStart) continue;
    WriteCentralHeader(e, out);
    size += CentralHeaderLength(e);
    ++count;
  }
  WriteEndRecord(count, size, run.centralStart, run.archiveComment, out);
  out.FlushToDisk();
  out.Close();
}

}  // namespace

void AbortRun(RunState& run, int code, const std::string& /*detail*/) {
  if (run.abortNesting++ > 0) throw RunAborted{code};
  if (code == 14 && run.writeError == 0 && run.output) run.writeError = run.output->Error();
  if (run.growInPlace && run.output) {
    RestoreGrownArchive(run);
    run.growInPlace = false;
  }
  ForgetGrownArchiveTail();
  run.output.reset();
  DiscardTempArchive(run);
  if (run.oldArchiveFd >= 0) close(run.oldArchiveFd);
  run.oldArchiveFd = -1;
  throw RunAborted{code};
}

bool RunIsAfresh(const RunState& run) { return run.request && run.request->afresh; }

void EndIfCutShort(RunState& run) {
  if (run.request && run.request->cutShort && run.request->cutShort->load())
    AbortRun(run, 9, "cut short");
}

void FinishRun(RunState& run) {
  if (run.options.archiveTimeFromLatest && !run.archiveOnStdout) {
    uint32_t latest = 0;
    bool any = false;
    for (const ZipEntry& e : run.entries) {
      if (!e.storedName.empty() && e.storedName.back() == '/') continue;
      any = true;
      if (e.dosDateTime > latest) latest = e.dosDateTime;
    }
    if (run.entries.empty()) ReportWarning("zip file is empty, can't make it as old as latest entry", "");
    else if (!any) ReportWarning("zip file has only directories, can't make it as old as latest entry", "");
    else SetFileTime(run.archiveName, SecondsOfDosTime(latest));
  }
  if (run.options.move) DeleteMovedFiles(run);
}

}  // namespace vb
