#pragma once
// The progress report of a run: the report list, the current job and path, the elapsed time by
// the animation's ticks, and Abort. The run's worker reports through the Show... operations,
// each of which returns when the window has done it.
#include <QBasicTimer>
#include <QPixmap>
#include <atomic>
#include <functional>
#include <string>

#include "progress/run_view.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

class ProgressDlg : public TemplateDialog, public RunView {
 public:
  // `abort` is the run's abort flag; `startWorker` starts the run's worker thread and answers
  // whether it started; `onSysCommand` receives the system menu's commands.
  ProgressDlg(bool fullBackup, std::atomic<bool>& abort, std::function<bool()> startWorker,
              std::function<void(int)> onSysCommand);

  // RunView: called by the worker, from its own thread.
  void ShowCurrentJob(const std::string& text) override;
  void ShowCurrentPath(const std::string& text) override;
  void ShowReportLine(const std::string& text) override;
  void ShowFatalError(const std::string& text) override;
  void ShowLogLine(const std::string&) override {}  // the log has it; the window shows nothing
  int AskDisk(const DiskPromptRequest& request) override;
  void ShowSummary(const std::string& text, bool hadErrors) override;
  void RunEnded() override;

  // A run that the user started from the sheet: when it had errors (and was not aborted) the
  // report stays up at its end, the Abort button reading "&Close", so that the user sees them.
  // Unattended runs close.
  void KeepOpenOnErrors(bool keep) { keepOpenOnErrors_ = keep; }
  bool waitingForClose() const { return waitingForClose_; }

  // One tick of the animation timer (every 250 ms).
  void OnTimer();
  int timerInterval() const { return timerInterval_; }
  const std::string& currentJob() const { return m_strCurrentJob; }

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  // Only the worker's last message ends the report: an OK command (Enter) does nothing, so the
  // window never goes while the worker still reports into it.
  void OnOK() override {}
  void timerEvent(QTimerEvent* event) override;

 private:
  bool m_bFullBackup;
  std::atomic<bool>& m_bAbort;
  std::function<bool()> startWorker_;
  std::function<void(int)> onSysCommand_;
  std::string m_strCurrentJob;
  QPixmap m_frameIcons[8];
  int frameIndex_ = 0;
  unsigned elapsedSeconds_ = 0;
  int timerInterval_ = 0;
  QBasicTimer timer_;
  bool keepOpenOnErrors_ = false;
  bool hadErrors_ = false;
  bool waitingForClose_ = false;  // the run is over; Close ends the report
};

}  // namespace vb::ui
