#pragma once
// The context of one backup run as the engine sees it: the run's options and state, and the
// only ways the engine reports (the progress report implements them).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/backup_settings.h"
#include "engine/destination_root.h"
#include "engine/directory_stack.h"
#include "engine/full_run_prune.h"
#include "platform/run_fs.h"

namespace vb {

// Results of a prompt.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// One question about the destination medium: the text and the captions of the two buttons
// (empty keeps "OK" and "Cancel").
struct DiskPromptRequest {
  std::string message;
  std::string retryCaption;
  std::string cancelCaption;
};

// What a run has done so far: the status line's counts and the summary at its end.
struct RunTally {
  uint64_t directories = 0;  // directories walked
  uint64_t files = 0;        // files met in the directories backed up
  uint64_t archivesCreated = 0;
  uint64_t archivesUpdated = 0;
  uint64_t archivesUnchanged = 0;  // engine runs with nothing to do
  uint64_t foldersCopied = 0;      // copy-only mode: directories whose changed files were copied
  uint64_t filesBackedUp = 0;      // written into an archive or copied
  uint64_t bytesBackedUp = 0;      // read for them
};

class RunContext {
 public:
  virtual ~RunContext() = default;

  // The "Current Job:" and "Current Path:" lines.
  virtual void SetCurrentJob(const std::string& text) = 0;
  virtual void SetCurrentPath(const std::string& text) = 0;
  // An archive or copy written: the report list and the log.
  virtual void AddReportLine(const std::string& text) = 0;
  // A fatal error: the log in an unattended run, a message box otherwise. The reason, when not
  // empty, is a line that tells why ("Drive E: is not ready: ..."): it goes wherever the error
  // goes, right after it, and nowhere else.
  virtual void ReportFatalError(const std::string& text, const std::string& reason = "") = 0;
  // A line that only the log gets (a refused job, a failed directory, a prompt's answer).
  virtual void AddLogLine(const std::string& text) = 0;
  // Asks about the destination medium; kIdOk or kIdCancel.
  virtual int DiskPrompt(const DiskPromptRequest& request) = 0;
  // A job refused before it started: the log, and where a user watches, shown as a fatal
  // error is.
  virtual void ReportRefusedJob(const std::string& text) { AddLogLine(text); }

  // The options of the run. The job list is consumed from its head.
  BackupPageSettings* m_pBackupPage = nullptr;
  const ZipPageSettings* m_pZipPage = nullptr;
  const GlobalFlags* m_pFlags = nullptr;
  const std::string* m_pExcludeDirs = nullptr;
  const std::string* m_pExcludeFiles = nullptr;
  const std::string* m_pIncludeFiles = nullptr;

  std::atomic<bool> m_bAbort{false};
  // A second abort request: the directory in progress is cut short, its old archive kept.
  std::atomic<bool> m_bCutShort{false};
  // A full run that did not get through every job to its end (an abort, a fatal error, a
  // destination that could not be resolved): the next start is a full run again.
  bool m_bFullRunIncomplete = false;
  // The destination root of the job in progress, when it could be resolved, and in a full run
  // what the walk made or kept below it.
  const DestinationRoot* m_pDestRoot = nullptr;
  FullRunRecord m_fullRunRecord;
  bool m_bFullBackup = false;
  bool m_bCreateDirList = true;
  DirectoryStack m_dirStack;
  // The device and mount of the job's source root: no directory elsewhere is walked.
  WalkRoot m_walkRoot;
  // The entries of the directory scanned last, and its directory list once it is written.
  std::vector<WalkEntry> m_dirListEntries;
  std::string m_dirListBuffer;
  // The destination directory of the previous disk-full event.
  std::string m_lastFullDest;
  // Something went wrong that the log records: a fatal error, a refused job, a directory whose
  // engine run failed, a file left out, a skipped directory. The run then reports
  // "Errors found".
  bool m_bErrorsFound = false;
  RunTally m_tally;
};

}  // namespace vb
