#pragma once
// What a window (or the terminal) shows of a running backup. The run calls these on its worker
// thread; each returns only when the view has done it, so a window implements them by handing
// the work to its own thread and waiting (Qt::BlockingQueuedConnection).
#include <string>

#include "engine/run_context.h"

namespace vb {

class RunView {
 public:
  virtual ~RunView() = default;
  virtual void ShowCurrentJob(const std::string& text) = 0;
  virtual void ShowCurrentPath(const std::string& text) = 0;
  // An archive or copy written: the last line of the report list.
  virtual void ShowReportLine(const std::string& text) = 0;
  // A fatal error of an interactive run: a modal message box ("Fatal Error", stop icon, OK).
  virtual void ShowFatalError(const std::string& text) = 0;
  // A line that went to the log only: a fatal error of an unattended run, a refused job, a
  // failed directory, a prompt's answer.
  virtual void ShowLogLine(const std::string& text) = 0;
  // The Disk Error dialog: kIdOk or kIdCancel.
  virtual int AskDisk(const DiskPromptRequest& request) = 0;
  // The run's summary (RunSummary), shown just before the end; hadErrors: the log names errors.
  virtual void ShowSummary(const std::string& text, bool hadErrors) = 0;
  // The worker's last act: the run is over (the window ends its modal run).
  virtual void RunEnded() = 0;
};

}  // namespace vb
