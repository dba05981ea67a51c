#pragma once
// Start-up without a display: the countdown counts on standard output, the report lines go to
// standard output and the log's other lines to standard error, Ctrl+C or SIGTERM is the abort
// request, and no prompt waits for a user.
#include "app/front_end.h"

namespace vb {

class TerminalFrontEnd : public FrontEnd {
 public:
  // displayPresent: a display exists, but this front end has no windows for it.
  explicit TerminalFrontEnd(bool displayPresent = false) : displayPresent_(displayPresent) {}
  int RunCountdown(int seconds, bool toolTips) override;
  int RunOptionsSheet(BackupSettings& settings, const SheetRun& run) override;
  int RunProgress(CBackupProgressDlg& dialog) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;

 private:
  bool displayPresent_;
};

// The abort request of the terminal: SIGINT and SIGTERM set a flag that the countdown and the
// progress report look at. Installed by the first call; InterruptRequested reads the flag.
void CatchInterrupts();
bool InterruptRequested();

}  // namespace vb
