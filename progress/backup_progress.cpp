/*
 * Runs one backup on a worker thread and turns what the engine reports into log lines, loss counts
 * and view calls. Start launches BackupWorker, which hands the dialog to RunJobs as its context,
 * and the reports come back through the overridden methods. The abort flag ties the two sides
 * together: a request or a failed start sets it, and it decides the result of Wait, the summary's
 * outcome and the closing line. The view may be null, so each use tests it first.
 */
#include "progress/backup_progress.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "engine/job_runner.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/local_time.h"

namespace vb {

int CounterValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 1000000000)
    v = v * 10 + (text[i++] - '0');
  return static_cast<int>(negative ? -v : v);
}

CBackupProgressDlg::CBackupProgressDlg(BackupSettings& settings, bool unattended,
                                       const std::string& logPath, const std::tm& started)
    : m_bUnattended(unattended) {
  // These point into the caller's settings, which must therefore outlive this object.
  m_pBackupPage = &settings.backup;
  m_pZipPage = &settings.zip;
  m_pFlags = &settings.flags;
  m_pExcludeDirs = &settings.advanced.m_strExcludeDirs;
  m_pExcludeFiles = &settings.advanced.m_strExcludeFiles;
  m_pIncludeFiles = &settings.advanced.m_strIncludeFiles;
  m_bCreateDirList = settings.flags.g_bCreateDirectoryList;
  // A counter text of "", "0" or "abc" reads as 0 and makes the backup full; "3" leaves it
  // incremental unless forced. This is settled before the log opens, because Open needs it.
  m_bFullBackup = settings.backup.m_bForceFull || CounterValue(settings.backup.m_strCounter) == 0;
  if (!logPath.empty()) m_logFile.Open(logPath, m_bFullBackup, started);
}

CBackupProgressDlg::~CBackupProgressDlg() {
  // The join comes first: the worker may still be writing to the log, and destroying a joinable
  // std::thread ends the program.
  if (m_worker.joinable()) m_worker.join();
  m_logFile.Close();
}

bool CBackupProgressDlg::Start() {
  m_started = std::chrono::steady_clock::now();
  try {
    m_worker = std::thread(BackupWorker, this);
  } catch (const std::system_error&) {
    // m_worker stays unjoinable here, so a later Wait returns kIdCancel at once instead of
    // blocking.
    m_bAbort = true;
    return false;
  }
  return true;
}

int CBackupProgressDlg::Wait() {
  if (m_worker.joinable()) m_worker.join();
  return m_bAbort ? kIdCancel : kIdOk;
}

// The engine's texts hold DOS paths, whose odd characters are carried: the user is shown the real
// name, with control characters as '?'.
void CBackupProgressDlg::SetCurrentJob(const std::string& text) {
  // Counted before the view is called, so a view that asks for JobNumber there already gets this
  // job.
  ++m_jobsStarted;
  m_strCurrentJob = text;
  if (m_pView) m_pView->ShowCurrentJob(ShownName(text));
}

void CBackupProgressDlg::SetCurrentPath(const std::string& text) {
  if (m_pView) m_pView->ShowCurrentPath(ShownName(text));
}

void CBackupProgressDlg::AddReportLine(const std::string& text) {
  const std::string shown = ShownName(text);
  if (m_pView) m_pView->ShowReportLine(shown);
  m_logFile.WriteLine(shown);
}

// An interactive run's fatal error is its message box alone: the log holds fatal errors of
// unattended runs, each with its reason beneath it, never a reason without its error.
void CBackupProgressDlg::ReportFatalError(const std::string& text, const std::string& reason) {
  if (m_bUnattended) {
    AddLogLine("Fatal Error: " + text);
    if (!reason.empty()) AddLogLine(reason);
  } else {
    // Not in the log, but the summary counts it as the log's line would be counted.
    m_summary.NoteLogLine(ShownName("Fatal Error: " + text));
    // The line break is added after the conversion, since ShownName would turn it into '?'.
    if (m_pView)
      m_pView->ShowFatalError(reason.empty() ? ShownName(text) : ShownName(text) + "\n" + ShownName(reason));
  }
}

void CBackupProgressDlg::AddLogLine(const std::string& text) {
  const std::string shown = ShownName(text);
  m_logFile.WriteLine(shown);
  m_summary.NoteLogLine(shown);
  if (m_pView) m_pView->ShowLogLine(shown);
}

// Going through AddLogLine logs the refusal and lets the summary count it.
void CBackupProgressDlg::ReportRefusedJob(const std::string& text) {
  AddLogLine(text);
  if (!m_bUnattended && m_pView) m_pView->ShowFatalError(text);
}

std::string CBackupProgressDlg::AbortedLine(const std::tm& when) {
  char line[96];
  std::snprintf(line, sizeof line, "Backup aborted at %d/%d/%d, %d:%d", when.tm_mon + 1, when.tm_mday,
                when.tm_year + 1900, when.tm_hour, when.tm_min);
  return line;
}

// Without a view nobody can answer, so the prompt counts as cancelled.
int CBackupProgressDlg::DiskPrompt(const DiskPromptRequest& request) {
  DiskPromptRequest shown = request;
  shown.message = ShownName(request.message);
  return m_pView ? m_pView->AskDisk(shown) : kIdCancel;
}

std::string CBackupProgressDlg::SummaryText() const {
  // An abort outranks errors: a run with both is summed up as aborted.
  const RunOutcome outcome = m_bAbort          ? RunOutcome::Aborted
                             : m_bErrorsFound ? RunOutcome::CompletedWithErrors
                                              : RunOutcome::Completed;
  const auto elapsed = std::chrono::steady_clock::now() - m_started;
  return m_summary.Text(m_tally, outcome,
                        std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void BackupWorker(CBackupProgressDlg* dlg) {
  const std::string saved = CurrentDirectory();
  RunJobs(*dlg);
  SetCurrentDirectory(saved);
  if (dlg->m_bAbort) {
    // Said where the user looks and in the log: the directories not reached keep their
    // previous backup.
    const std::string line = CBackupProgressDlg::AbortedLine(LocalTimeOf(Now()));
    dlg->m_logFile.WriteLine(line);
    if (dlg->m_pView) dlg->m_pView->ShowReportLine(line);
  }
  if (dlg->m_pView) {
    dlg->m_pView->ShowSummary(dlg->SummaryText(), dlg->m_bErrorsFound);
    dlg->m_pView->RunEnded();
  }
}

}  // namespace vb
