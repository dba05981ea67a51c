#include "zip/temp_archive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/copy_file.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/host_path.h"
#include "platform/random_source.h"
#include "platform/test_seams.h"
#include "zip/archive_io.h"
#include "zip/run_control.h"

namespace vb {
namespace {

// The host path of the temporary archive being written, for a signal handler: set only while
// g_signalPathSet is 0, so the handler never reads a half-written path. Each thread that runs
// the engine has its own (several runs may go at once); the handler runs on the thread of the
// run, since the process's helper threads block the signals (TaskPool).
thread_local char g_signalPath[4096];
thread_local volatile sig_atomic_t g_signalPathSet = 0;

void PublishForSignals(const std::string& name) {
  g_signalPathSet = 0;
  std::optional<std::string> host = HostPathOf(name);
  if (!host || host->size() >= sizeof g_signalPath) return;
  std::memcpy(g_signalPath, host->c_str(), host->size() + 1);
  g_signalPathSet = 1;
}

// The old end of an archive grown in place, for a signal handler: valid while g_tailSet is 1.
// One for each thread, as the path above.
thread_local std::vector<uint8_t> g_tail;
thread_local int g_tailFd = -1;
thread_local off_t g_tailOffset = 0;
thread_local volatile sig_atomic_t g_tailSet = 0;

void ForgetTempArchive(RunState& run) {
  g_signalPathSet = 0;
  run.tempArchiveName.clear();
  if (run.tempLockFd >= 0) close(run.tempLockFd);
  run.tempLockFd = -1;
}

// A name that a planted file takes is tried again with other digits; so many tries that every
// one of them meets a planted file are as good as impossible unless the directory is full of
// them.
constexpr int kNameTries = 200;

}  // namespace

std::string TempArchiveName(const RunState& run, char letter, unsigned digits) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "_Z%c%05u", letter, digits % 100000);
  if (run.tempDir.empty()) return leaf;
  return run.tempDir + (run.tempDir.back() == '/' ? "" : "/") + leaf;
}

bool IsTempArchiveName(const std::string& leaf) {
  if (leaf.size() != 8 || leaf[0] != '_' || leaf[1] != 'Z' || leaf[2] < 'a' || leaf[2] > 'z') return false;
  for (size_t i = 3; i < 8; ++i)
    if (leaf[i] < '0' || leaf[i] > '9') return false;
  return true;
}

int RemoveStaleTempArchives(const std::string& directory) {
  const std::string prefix = directory.empty() ? "" : directory + (directory.back() == '/' ? "" : "/");
  FindData data;
  FindHandle search = FindFirstFile(prefix + "_Z*", data, true);
  int removed = 0;
  if (!search) return 0;
  do {
    if (IsTempArchiveName(data.name) && RemoveIfUnlocked(prefix + data.name)) ++removed;
  } while (FindNextFile(*search, data));
  return removed;
}

void CreateTempArchive(RunState& run) {
  RemoveStaleTempArchives(run.tempDir);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const uint32_t random = RandomNumber();
    const std::string name = TempArchiveName(run, static_cast<char>('a' + random / 100000 % 26), random);
    int fd = CreateNewFile(name, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken: other digits
      run.writeError = errno;
      AbortRun(run, IsFullDiskError(errno) ? 14 : 10, name);
    }
    // The lock says that a run is writing this file, so a later run leaves it alone. A file that
    // a cleaner removed between its creation and the lock is given up for another name.
    int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // no program the run starts inherits the lock
    struct stat st;
    if (lockFd < 0 || !LockFile(lockFd) || fstat(lockFd, &st) != 0 || st.st_nlink == 0) {
      if (lockFd >= 0) close(lockFd);
      close(fd);
      continue;
    }
    run.tempArchiveName = name;
    run.tempLockFd = lockFd;
    PublishForSignals(name);
    run.output = std::make_unique<ArchiveOutput>(fd, 0);
    TestStopPoint("temp-archive-created");
    return;
  }
  AbortRun(run, 4, "no free temporary name");
}

void DiscardTempArchive(RunState& run) {
  if (!run.tempArchiveName.empty() && run.tempArchiveName != "-") RemoveFile(run.tempArchiveName);
  ForgetTempArchive(run);
}

int ReplaceArchive(RunState& run) {
  PassTestPoint("replace");
  if (RenameFile(run.tempArchiveName, run.archiveName)) {
    ForgetTempArchive(run);
    SyncDirectoryOf(run.archiveName);
    return 0;
  }
  int error = errno;
  if (error == EXDEV) {
    // The temporary directory lies on another filesystem: a copy beside the archive, flushed,
    // then renamed over it.
    error = CopyFile(run.tempArchiveName, run.archiveName);
    if (error == 0) {
      DiscardTempArchive(run);
      return 0;
    }
  }
  if (IsFullDiskError(error)) run.writeError = error;
  return IsFullDiskError(error) ? 14 : 15;
}

void KeepGrownArchiveTail(int fd, uint64_t offset, std::vector<uint8_t> bytes) {
  g_tailSet = 0;
  g_tail = std::move(bytes);
  g_tailFd = fd;
  g_tailOffset = static_cast<off_t>(offset);
  g_tailSet = 1;
}

void ForgetGrownArchiveTail() {
  g_tailSet = 0;
  g_tailFd = -1;
  g_tail.clear();
  g_tail.shrink_to_fit();
}

void CleanUpAtSignal() {
  if (g_signalPathSet) unlink(g_signalPath);
  if (g_tailSet) {
    const uint8_t* p = g_tail.data();
    size_t left = g_tail.size();
    off_t at = g_tailOffset;
    while (left > 0) {
      ssize_t w = pwrite(g_tailFd, p, left, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;  // the archive stays as it is; -F reads its old entries
      p += w;
      left -= static_cast<size_t>(w);
      at += w;
    }
    if (ftruncate(g_tailFd, at) == 0) fsync(g_tailFd);
  }
}

}  // namespace vb
