#include "engine/job_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/backup_job.h"
#include "engine/directory_pipeline.h"
#include "engine/directory_walk.h"
#include "engine/destination_root.h"
#include "engine/disk_full.h"
#include "engine/full_run_prune.h"
#include "engine/run_log_text.h"
#include "platform/drive_table.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/run_fs.h"
#include "platform/test_seams.h"
#include "platform/unicode_case.h"
#include "platform/usable_cores.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

// Works on the open directory itself, one name at a time: a name is never read as a path, so a
// '\' in it (a plain character on Linux) cannot lead anywhere else.
bool DeleteHostTree(int dirFd) {
  struct stat self;
  if (fstat(dirFd, &self) != 0) return false;
  std::vector<std::string> names;
  {
    int listFd = dup(dirFd);
    if (listFd < 0) return false;
    DIR* d = fdopendir(listFd);
    if (!d) {
      close(listFd);
      return false;
    }
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(dirFd, name.c_str(), 0) != 0) return false;
    } else if (st.st_dev == self.st_dev) {
      int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        DeleteHostTree(sub);
        close(sub);
      }
      if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
    }
  }
  return true;
}

// An additional path stays below the destination root: no '.' or '..' component (between '\'
// or '/', which the host path also splits at) and no character that a DOS path cannot carry.
bool AdditionalPathIsSound(const std::string& path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (part == "." || part == ".." || (!part.empty() && !DosPathCarries(part))) return false;
    pos = end + 1;
  }
  return true;
}

// Backs one directory up, with the media prompts after a full destination. Returns the last
// result of BackupDirectory; sets the abort flag on a terminate answer.
// The root's handle is let go while the prompts run: an open directory would keep the medium
// from being taken out. It is resolved again from the drive's root afterwards, on the medium
// then in the drive.
DiskFullAnswer AskAfterDiskFull(RunContext& run, const DirectoryRecord& record, DestinationRoot& root) {
  root.Release();
  run.m_pDestRoot = nullptr;
  DiskFullAnswer answer = HandleDiskFull(run, record);
  // Without a handle a full run removes nothing at its end (and is a full run again).
  if (root.Resolve(root.dosRoot()) == RootState::kResolved) run.m_pDestRoot = &root;
  return answer;
}

int BackUpWithPrompts(RunContext& run, const DirectoryRecord& record, DestinationRoot& root) {
  for (;;) {
    int r = BackupDirectory(run, record);
    if (r != kBackupDiskFull) return r;
    DiskFullAnswer answer = AskAfterDiskFull(run, record, root);
    if (answer == AnswerRetry) continue;
    if (answer == AnswerTerminate) run.m_bAbort = true;
    return r;
  }
}

}  // namespace

DirectoryRecord MakeTopRecord(const std::string& sourceRoot) {
  std::string root = sourceRoot;
  if (!root.empty() && root.back() == '\\') root.pop_back();
  DirectoryRecord record;
  size_t slash = root.rfind('\\');
  if (slash == std::string::npos) {
    record.sourceParent = root;
  } else {
    record.sourceParent = root.substr(0, slash);
    record.dirName = root.substr(slash + 1);
  }
  return record;
}

bool DeleteTree(const std::string& dosPath) {
  std::optional<std::string> host = HostPathOf(dosPath);
  if (!host) return false;
  int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeleteHostTree(fd);
  close(fd);
  return ok;
}

void RunJobs(RunContext& run) {
  // The run resolves several DOS paths for every directory: the drive table is not read from
  // the settings file for each of them.
  DriveTableHold hold;
  std::vector<std::string>& jobs = run.m_pBackupPage->m_jobList;
  while (!jobs.empty()) {
    const std::string job = jobs.front();
    jobs.erase(jobs.begin());
    run.SetCurrentJob(job);

    std::optional<BackupJob> fields = ParseBackupJob(job);
    if (!fields) {
      run.ReportRefusedJob("Invalid Job: " + job + " : not a job text");
      run.m_bErrorsFound = true;
      continue;
    }
    if (!AdditionalPathIsSound(fields->path)) {
      run.ReportRefusedJob("Invalid Job: " + job + " : the additional path must stay below the destination");
      run.m_bErrorsFound = true;
      continue;
    }
    const std::string sourceRoot = Utf8Upper(std::string(1, fields->source) + ":\\");
    std::string destRoot = std::string(1, fields->destination) + ":\\BAK_" + fields->source;
    if (!fields->path.empty()) destRoot += "\\" + fields->path;
    destRoot = Utf8Upper(destRoot);

    DirectoryRecord current = MakeTopRecord(sourceRoot);
    current.destParent = destRoot;
    // The source is checked before anything is deleted: an unplugged source must not cost the
    // old backup.
    // A removable source letter must hold its own medium, not one that stands in for it.
    if (!SourceDriveReady(fields->source) || !SetCurrentDirectory(current.sourceParent)) {
      run.ReportFatalError("Cannot Set directory : " + current.sourceParent,
                           SourceNotReadyLine(current.sourceParent));
      run.m_bErrorsFound = true;
      run.m_bFullRunIncomplete = true;
      return;
    }
    if (DirectoryWithin(SourcePathOf(current), destRoot)) {
      run.ReportRefusedJob("Invalid Job: " + job + " : the source lies inside " + destRoot);
      run.m_bErrorsFound = true;
      continue;
    }
    // The root is resolved once, as a handle: whatever a full run removes, it removes below
    // the directory checked here, even when the path is swapped for a link meanwhile.
    DestinationRoot root;
    RootState state = root.Resolve(destRoot);
    if (state == RootState::kLinkOrOtherFilesystem) {
      run.ReportRefusedJob("Invalid Job: " + job + " : " + destRoot +
                           " is a link or lies on another filesystem");
      run.m_bErrorsFound = true;
      continue;
    }
    if (state == RootState::kNotADirectory) {
      run.ReportFatalError("Cannot create directory : " + destRoot);
      run.m_bErrorsFound = true;
      run.m_bFullRunIncomplete = true;
      continue;
    }
    run.m_pDestRoot = root.resolved() ? &root : nullptr;
    run.m_fullRunRecord.Clear();

    // A full run does not empty the destination first: each archive is written afresh over the
    // old one, and what the source no longer holds goes only once the whole job was walked.
    bool walkedWhole = true;
    run.m_dirStack.Clear();
    // [Zip] Threads: several directories and entries at once, or one after another (1).
    const int threads = ThreadCountOf(run.m_pZipPage->m_nThreads);
    SetZipThreads(threads);
    if (threads > 1) {
      walkedWhole = WalkInParallel(
          run, std::move(current), threads,
          [&root](RunContext& r, const DirectoryRecord& d) { return BackUpWithPrompts(r, d, root); },
          [&root](RunContext& r, const DirectoryRecord& d) { return AskAfterDiskFull(r, d, root); });
    } else for (;;) {
      int r = ScanDirectory(run, current);
      if (r == kScanBackUp) r = BackUpWithPrompts(run, current, root);
      if (PassTestPoint("directory").rfind("int", 0) == 0) {
        // A test's Ctrl+C is taken up by the other thread: the walk waits for it here, so that
        // it lands between these two directories.
        for (int i = 0; i < 10000 && !run.m_bAbort; ++i) usleep(1000);
      }
      if (r == kBackupFatal) {
        run.m_dirStack.Clear();
        walkedWhole = false;
        break;
      }
      if (run.m_bAbort) walkedWhole = false;
      if (run.m_dirStack.Empty() || run.m_bAbort) break;
      current = run.m_dirStack.Pop();
    }
    if (run.m_bFullBackup) {
      if (walkedWhole && run.m_pDestRoot)
        PruneDestination(run, root, run.m_fullRunRecord);
      else
        run.m_bFullRunIncomplete = true;
    }
    run.m_pDestRoot = nullptr;
    if (run.m_bAbort) return;
  }
}

}  // namespace vb
