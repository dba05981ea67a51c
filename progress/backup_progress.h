#pragma once
// CBackupProgressDlg without its window: the context of one run. It decides full or
// incremental, owns the log, runs the worker on its own thread and passes what the engine
// reports to the log and to its view.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "engine/backup_settings.h"
#include "engine/run_context.h"
#include "progress/backup_log.h"
#include "progress/run_summary.h"
#include "progress/run_view.h"

namespace vb {

class CBackupProgressDlg : public RunContext {
 public:
  // Keeps references to the settings (the pages), decides full or incremental from the
  // force-full flag and the counter text, and opens the log at logPath (empty: no log) with the
  // run's start time.
  CBackupProgressDlg(BackupSettings& settings, bool unattended, const std::string& logPath,
                     const std::tm& started);
  ~CBackupProgressDlg() override;

  // Where the run reports; must be set before Start and outlive the run.
  void SetView(RunView* view) { m_pView = view; }
  bool LogOpened() const { return m_logFile.IsOpen(); }

  // Starts BackupWorker on its own thread. False when the thread cannot be started (the run
  // then counts as aborted).
  bool Start();
  // The abort request: taken up between directories.
  void RequestAbort() { m_bAbort = true; }
  // A second abort request: the directory in progress is cut short too, its old archive kept.
  void RequestCutShort() {
    m_bAbort = true;
    m_bCutShort = true;
  }
  // Waits for the worker; kIdOk when the run ended without an abort, else kIdCancel.
  int Wait();

  // RunContext.
  void SetCurrentJob(const std::string& text) override;
  void SetCurrentPath(const std::string& text) override;
  void AddReportLine(const std::string& text) override;
  void ReportFatalError(const std::string& text, const std::string& reason = "") override;
  void AddLogLine(const std::string& text) override;
  int DiskPrompt(const DiskPromptRequest& request) override;
  void ReportRefusedJob(const std::string& text) override;

  // Read on the worker thread (in the view's calls) or after the run.
  // The job being run (1 for the first) and the jobs of the run, that one and those still to do.
  size_t JobNumber() const { return m_jobsStarted; }
  size_t JobCount() const { return m_jobsStarted + m_pBackupPage->m_jobList.size(); }
  // The closing line: how the run ended (as far as it has), what it did, how long it took.
  std::string SummaryText() const;
  const RunSummary& summary() const { return m_summary; }

  std::string m_strCurrentJob;
  const bool m_bUnattended;

  // The line that ends an aborted run, after the lines of what was done: "Backup aborted at"
  // and the time, in the form of the log's "Backup started at" line.
  static std::string AbortedLine(const std::tm& when);

 private:
  friend void BackupWorker(CBackupProgressDlg* dlg);

  RunView* m_pView = nullptr;
  BackupLog m_logFile;
  RunSummary m_summary;
  size_t m_jobsStarted = 0;
  std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
  std::thread m_worker;
};

// The worker thread's body: saves the run's current directory, runs the jobs, restores it and
// tells the view that the run is over.
void BackupWorker(CBackupProgressDlg* dlg);

// The counter text as a number: leading blanks, an optional sign, digits up to the first other
// character; no digits give 0.
int CounterValue(const std::string& text);

}  // namespace vb
