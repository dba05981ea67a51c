#include "progress/backup_progress.h"

#include <cctype>
#include <system_error>

#include "engine/job_runner.h"
#include "platform/host_path.h"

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
  m_pBackupPage = &settings.backup;
  m_pZipPage = &settings.zip;
  m_pFlags = &settings.flags;
  m_pExcludeDirs = &settings.advanced.m_strExcludeDirs;
  m_pExcludeFiles = &settings.advanced.m_strExcludeFiles;
  m_pIncludeFiles = &settings.advanced.m_strIncludeFiles;
  m_bCreateDirList = settings.flags.g_bCreateDirectoryList;
  m_bFullBackup = settings.backup.m_bForceFull || CounterValue(settings.backup.m_strCounter) == 0;
  if (!logPath.empty()) m_logFile.Open(logPath, m_bFullBackup, started);
}

CBackupProgressDlg::~CBackupProgressDlg() {
  if (m_worker.joinable()) m_worker.join();
  m_logFile.Close();
}

bool CBackupProgressDlg::Start() {
  m_started = std::chrono::steady_clock::now();
  try {
    m_worker = std::thread(BackupWorker, this);
  } catch (const std::system_error&) {
    m_bAbort = true;
    return false;
  }
  return true;
}

int CBackupProgressDlg::Wait() {
  if (m_worker.joinable()) m_worker.join();
  return m_bAbort ? kIdCancel : kIdOk;
}

void CBackupProgressDlg::SetCurrentJob(const std::string& text) {
  ++m_jobsStarted;
  m_strCurrentJob = text;
  if (m_pView) m_pView->ShowCurrentJob(text);
}

void CBackupProgressDlg::SetCurrentPath(const std::string& text) {
  if (m_pView) m_pView->ShowCurrentPath(text);
}

void CBackupProgressDlg::AddReportLine(const std::string& text) {
  if (m_pView) m_pView->ShowReportLine(text);
  m_logFile.WriteLine(text);
}

void CBackupProgressDlg::ReportFatalError(const std::string& text) {
  if (m_bUnattended) {
    AddLogLine("Fatal Error: " + text);
  } else if (m_pView) {
    m_pView->ShowFatalError(text);
  }
}

void CBackupProgressDlg::AddLogLine(const std::string& text) {
  m_logFile.WriteLine(text);
  m_summary.NoteLogLine(text);
  if (m_pView) m_pView->ShowLogLine(text);
}

int CBackupProgressDlg::DiskPrompt(const DiskPromptRequest& request) {
  return m_pView ? m_pView->AskDisk(request) : kIdCancel;
}

std::string CBackupProgressDlg::SummaryText() const {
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
  if (dlg->m_pView) {
    dlg->m_pView->ShowSummary(dlg->SummaryText(), dlg->m_bErrorsFound);
    dlg->m_pView->RunEnded();
  }
}

}  // namespace vb
