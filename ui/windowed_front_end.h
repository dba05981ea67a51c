#pragma once
// Start-up's front end with a display: the countdown, the options sheet, the progress report
// and message boxes as windows.
#include <QWidget>

#include "app/front_end.h"

namespace vb::ui {

class DriveSource;
class DriveMapper;

class WindowedFrontEnd : public FrontEnd {
 public:
  // Uses the drive table; a QApplication must exist.
  WindowedFrontEnd();
  WindowedFrontEnd(DriveSource& drives, DriveMapper& mapper);

  int RunCountdown(int seconds, bool toolTips) override;
  int RunOptionsSheet(BackupSettings& settings, const SheetRun& run) override;
  int RunProgress(CBackupProgressDlg& dialog) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;

  // The About box, from the sheet's and the progress report's system menu and the Backup page.
  void ShowAbout(QWidget* owner);

 private:
  DriveSource& drives_;
  DriveMapper& mapper_;
};

}  // namespace vb::ui
