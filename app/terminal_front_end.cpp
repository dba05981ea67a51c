#include "app/terminal_front_end.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "app/settings_io.h"
#include "app/start_command.h"
#include "app/status_line.h"
#include "platform/console_input.h"
#include "platform/settings_store.h"
#include "platform/terminal_output.h"

namespace vb {
namespace {

std::atomic<int> g_interrupts{0};

extern "C" void OnInterrupt(int) { g_interrupts.fetch_add(1); }

// Prints what the run reports. The worker calls it; each call is done before it returns. On a
// terminal one status line under the report lines is rewritten in place as the run goes on; the
// report lines, the log's lines and the summary are printed above it, each once, so that what
// stays on the screen is what a pipe gets.
class TerminalView : public RunView {
 public:
  TerminalView(const CBackupProgressDlg& dialog, bool statusLine)
      : dialog_(dialog), statusLine_(statusLine) {}

  void ShowCurrentJob(const std::string& text) override { Out("Current Job: " + text); }
  void ShowCurrentPath(const std::string& text) override {
    std::lock_guard<std::mutex> lock(outMutex_);
    path_ = text;
    DrawStatus(false);
  }
  void ShowReportLine(const std::string& text) override { Out(text); }
  void ShowFatalError(const std::string& text) override { Err("Fatal Error: " + text); }
  void ShowLogLine(const std::string& text) override { Err(text); }
  int AskDisk(const DiskPromptRequest&) override {
    // Nobody is there to insert a medium: a media prompt skips the directory, the
    // too-many-files prompt terminates the run. Both are the Cancel button.
    return kIdCancel;
  }
  void ShowSummary(const std::string& text, bool) override {
    std::lock_guard<std::mutex> lock(outMutex_);
    ClearStatus();
    statusLine_ = false;  // the run is over: the summary is the last word
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }
  void RunEnded() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }
  // Waits until the run has ended, passing an interrupt on as the abort request once; a second
  // one cuts the directory in progress short.
  void WaitForEnd(CBackupProgressDlg& dialog) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool asked = false, cut = false;
    while (!ended_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      if (!asked && InterruptRequested()) {
        asked = true;
        dialog.RequestAbort();
        // This thread never draws the status line: its counts are the worker's.
        Print(stdout, "Waiting for Abort Acknoledge ...", false);
      }
      if (!cut && g_interrupts.load() > 1) {
        cut = true;
        dialog.RequestCutShort();
        Out("The directory in progress is cut short; its previous backup stays.");
      }
    }
  }

 private:
  void Out(const std::string& text) { Print(stdout, text); }
  void Err(const std::string& text) { Print(stderr, text); }
  void Print(FILE* stream, const std::string& text, bool redraw = true) {
    std::lock_guard<std::mutex> lock(outMutex_);
    ClearStatus();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (redraw) DrawStatus(true);
  }
  // Called with outMutex_ held, on the worker thread (the tally is the worker's).
  void DrawStatus(bool force) {
    if (!statusLine_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const std::string line = StatusLineText(dialog_.JobNumber(), dialog_.JobCount(),
                                            dialog_.m_tally, path_, OutputColumns());
    std::fprintf(stdout, "\r%s\x1b[K", line.c_str());
    std::fflush(stdout);
    drawn_ = true;
  }
  void ClearStatus() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stdout);
    std::fflush(stdout);
    drawn_ = false;
  }

  const CBackupProgressDlg& dialog_;
  bool statusLine_;
  std::mutex outMutex_;  // one line at a time, whichever thread prints it
  std::string path_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

}  // namespace

void CatchInterrupts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool InterruptRequested() { return g_interrupts.load() > 0; }

int TerminalFrontEnd::RunCountdown(int seconds, bool) {
  CatchInterrupts();
  if (seconds > 0 && InputIsTerminal()) std::printf("Press Enter to start now, Ctrl+C to exit.\n");
  for (int left = seconds < 0 ? 0 : seconds; left > 0; --left) {
    std::printf("Time to Autostart: %2.2d Sec\n", left);
    std::fflush(stdout);
    for (int tick = 0; tick < 10; ++tick) {
      if (InterruptRequested()) return kCountdownExit;
      if (WaitForInputLine(100)) return kIdOk;  // the "&Start" button
    }
  }
  if (InterruptRequested()) return kCountdownExit;
  std::printf("Time to Autostart: 00 Sec\n");
  std::fflush(stdout);
  return kIdOk;
}

int TerminalFrontEnd::RunOptionsSheet(BackupSettings& settings, const SheetRun& run) {
  if (!run.autoStart) {
    std::string what = run.scheduledSettings ? "The scheduled settings" : "The options sheet";
    ShowMessage(displayPresent_
                    ? what + " is not part of this build; 'veltback /SAGERUN' runs the stored jobs."
                    : what + " needs a display (DISPLAY or WAYLAND_DISPLAY, one that answers); without one, "
                             "'veltback /SAGERUN' runs the stored jobs.",
                "VeltBack");
    return kIdCancel;
  }
  // The sheet's automatic start: the Backup page opens (an empty job list is built from the
  // drives), every line is selected, and Start saves the settings and collects the jobs.
  SelectEveryJob(settings);
  if (!SaveSettings(*run.store, settings))
    ShowMessage(SaveFailureText(*run.store), "VeltBack");
  return kIdOk;
}

int TerminalFrontEnd::RunProgress(CBackupProgressDlg& dialog) {
  CatchInterrupts();
  std::printf("VeltBackup Progress Report - %s Backup\n",
              dialog.m_bFullBackup ? "Full" : "Incremental");
  std::fflush(stdout);
  TerminalView view(dialog, OutputIsTerminal());
  dialog.SetView(&view);
  // The worker starts with SIGINT and SIGTERM blocked, so that they always reach this thread,
  // which passes them on as the abort request, and never interrupt a call of the engine.
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  bool started = dialog.Start();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started) view.WaitForEnd(dialog);
  int result = dialog.Wait();
  dialog.SetView(nullptr);
  return result;
}

void TerminalFrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace vb
