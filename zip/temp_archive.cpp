#include "zip/temp_archive.h"

#include <cerrno>
#include <cstdio>

#include "platform/copy_file.h"
#include "platform/file_io.h"
#include "platform/test_seam.h"
#include "platform/thread_id.h"
#include "zip/archive_io.h"
#include "zip/run_control.h"

namespace vb {

std::string TempArchiveName(const RunState& run, char letter) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "_Z%c%05u", letter, CurrentThreadId() % 100000);
  if (run.tempDir.empty()) return leaf;
  return run.tempDir + (run.tempDir.back() == '/' ? "" : "/") + leaf;
}

void CreateTempArchive(RunState& run) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    std::string name = TempArchiveName(run, letter);
    int fd = CreateNewFile(name, 0600);
    if (fd >= 0) {
      run.tempArchiveName = name;
      run.output = std::make_unique<ArchiveOutput>(fd, 0);
      return;
    }
    if (errno == EEXIST) continue;  // a left-over file: the next letter
    AbortRun(run, IsFullDiskError(errno) ? 14 : 10, name);
  }
  AbortRun(run, 4, "no free temporary name");
}

int ReplaceArchive(RunState& run) {
  PassTestPoint("replace");
  if (RenameFile(run.tempArchiveName, run.archiveName)) {
    run.tempArchiveName.clear();
    SyncDirectoryOf(run.archiveName);
    return 0;
  }
  int error = errno;
  if (error == EXDEV) {
    // The temporary directory lies on another filesystem: a copy beside the archive, flushed,
    // then renamed over it.
    error = CopyFile(run.tempArchiveName, run.archiveName);
    if (error == 0) {
      RemoveFile(run.tempArchiveName);
      run.tempArchiveName.clear();
      return 0;
    }
  }
  return IsFullDiskError(error) ? 14 : 15;
}

}  // namespace vb
