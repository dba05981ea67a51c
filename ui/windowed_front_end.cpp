/*
 * Runs each stage of the program as a modal window and hands its outcome back as a number. The
 * sheet and the progress report need callbacks that refer to the window itself, so these go
 * through a pointer that is filled in once the window exists and before it is run. Interrupts are
 * turned into the dialogs' own ways out during the countdown and the run. The tooltip switch
 * points at a caller's or local value and is cleared before that stage returns.
 */
#include "ui/windowed_front_end.h"

#include <QApplication>
#include <optional>

#include "app/settings_io.h"
#include "platform/log_location.h"
#include "platform/settings_store.h"
#include "progress/backup_progress.h"
#include "res/resource_ids.h"
#include "sched/next_run.h"
#include "sched/system_agent_register.h"
#include "ui/about_box.h"
#include "ui/autostart_dlg.h"
#include "ui/drive_mapper.h"
#include "ui/drive_source.h"
#include "ui/framework/message_box.h"
#include "ui/framework/tool_tips.h"
#include "ui/interrupt_watch.h"
#include "ui/options_sheet.h"
#include "ui/progress_dlg.h"

namespace vb::ui {

WindowedFrontEnd::WindowedFrontEnd() : WindowedFrontEnd(SystemDrives(), SystemDriveMapper()) {}

WindowedFrontEnd::WindowedFrontEnd(DriveSource& drives, DriveMapper& mapper)
    : drives_(drives), mapper_(mapper) {}

int WindowedFrontEnd::RunCountdown(int seconds, bool toolTips) {
  SetToolTipSwitch(&toolTips);
  AutoStartDlg countdown(seconds);
  // An interrupt during the countdown is its Exit: nothing runs.
  InterruptWatch watch([&] { countdown.EndDialog(kCountdownExit); });
  const int result = countdown.DoModal();
  SetToolTipSwitch(nullptr);
  return result;
}

int WindowedFrontEnd::RunOptionsSheet(BackupSettings& settings, const SheetRun& run) {
  SetToolTipSwitch(&settings.flags.g_bEnableToolTips);
  std::optional<SettingsStore> ownStore;
  // A store is opened here only if the caller brings none; the optional keeps it alive as long as
  // the sheet, whose save callback uses it.
  if (!run.store) ownStore.emplace(SettingsFilePath());
  SettingsStore& store = run.store ? *run.store : *ownStore;
  OptionsSheet* sheetPointer = nullptr;
  SheetMode mode{run.autoStart, run.scheduledSettings};
  if (run.scheduledSettings) {
    const NextRun next = NextScheduledRun(ScheduledTaskName());
    mode.nextRun = next.text;
    mode.nextRunSource = next.source;
  }
  OptionsSheet sheet(
      settings, drives_, mapper_, mode,
      [&] {
        if (!SaveSettings(store, settings))
          MessageBox(sheetPointer,
                     QString::fromStdString(SaveFailureText(store)),
                     AppCaption(), BoxIcon::Stop);
      },
      [&] { ShowAbout(sheetPointer); });
  sheetPointer = &sheet;
  const int result = sheet.DoModal();
  SetToolTipSwitch(nullptr);
  // Whatever the sheet returns other than OK, such as its 2 for Quit, becomes Cancel.
  return result == res::kIdOk ? res::kIdOk : res::kIdCancel;
}

int WindowedFrontEnd::RunProgress(CBackupProgressDlg& dialog) {
  ProgressDlg* windowPointer = nullptr;
  ProgressDlg window(
      dialog.m_bFullBackup, dialog.m_bAbort,
      [&] {
        // Lives to the end of this callback, so it is in force while Start creates the worker.
        InterruptsBlocked blocked;
        return dialog.Start();
      },
      [&](int command) {
        // The low four bits are masked off before the comparison, as Windows asks for system
        // commands; 0x0012 would be compared as 0x0010.
        if ((command & ~0xF) == res::kAboutCommand) ShowAbout(windowPointer);
      });
  windowPointer = &window;
  window.KeepOpenOnErrors(!dialog.m_bUnattended);
  // The view has to be set before DoModal, since opening the window starts the worker that reports
  // to it.
  dialog.SetView(&window);
  // An interrupt is the Abort button; a prompt or message that holds the worker is answered
  // as its Escape would answer it, so that the worker gets to the abort. A second one cuts the
  // directory in progress short (its old archive stays).
  int interrupts = 0;
  // Declared after the window and the counter it refers to, so it is destroyed before them. Every
  // interrupt repeats the reject; from the second on RequestCutShort comes first.
  InterruptWatch watch([&] {
    if (++interrupts > 1) dialog.RequestCutShort();
    window.reject();
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* prompt = qobject_cast<QDialog*>(modal); prompt && prompt != &window) prompt->reject();
  });
  window.DoModal();
  // The window can close before the worker thread has finished, so the view is taken away only
  // after Wait.
  const int result = dialog.Wait();
  dialog.SetView(nullptr);
  return result;
}

void WindowedFrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
  MessageBox(nullptr, QString::fromStdString(text), QString::fromStdString(caption), BoxIcon::None);
}

void WindowedFrontEnd::ShowAbout(QWidget* owner) {
  AboutBox about(LogFilePath(), owner);
  about.DoModal();
}

}  // namespace vb::ui
