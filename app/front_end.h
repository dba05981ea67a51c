#pragma once
// What start-up needs of the windows: the options sheet, the countdown, the progress report and
// message boxes. The terminal implements it without a display; the Qt windows with one.
#include <string>

#include "engine/backup_settings.h"
#include "progress/backup_progress.h"

namespace vb {

// Result of the countdown's "E&xit" button (kIdOk: start, kIdCancel: enter interactive mode).
constexpr int kCountdownExit = 1041;

class SettingsStore;

struct SheetRun {
  SettingsStore* store = nullptr;  // where Apply and Start save the settings
  bool autoStart = false;          // select every job and press Start at once
  bool scheduledSettings = false;  // the sheet only edits and stores the settings
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The countdown of an unattended run: kIdOk, kIdCancel or kCountdownExit. `toolTips` is the
  // stored tool tip switch, which the countdown's tips follow.
  virtual int RunCountdown(int seconds, bool toolTips) = 0;
  // The options sheet, run modally on the loaded settings. kIdOk when it was left with Start:
  // the run's job list is then collected and every setting saved (SaveSettings does both).
  virtual int RunOptionsSheet(BackupSettings& settings, const SheetRun& run) = 0;
  // The progress report: shows the run, starts it and returns when it is over, with kIdOk
  // (completed) or kIdCancel (aborted).
  virtual int RunProgress(CBackupProgressDlg& dialog) = 0;
  // A message box with an OK button (or standard error without a display).
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

}  // namespace vb
