#include "app/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/run_mode.h"
#include "app/settings_io.h"
#include "app/tool_start.h"
#include "platform/drive_table.h"
#include "platform/local_time.h"
#include "platform/log_location.h"
#include "platform/make_dirs.h"
#include "platform/run_lock.h"
#include "platform/settings_store.h"
#include "progress/backup_progress.h"
#include "restore/tool_command.h"
#include "sched/system_agent_register.h"

#ifndef VELTBACK_VERSION
#define VELTBACK_VERSION "0.0.0"
#endif

namespace vb {
namespace {

// Takes the one-run lock, or says why not. A run whose lock is in the runtime folder also takes
// the one beside the settings file, which a run without a runtime folder (one that cron
// started) takes: runs of one settings file shut each other out whatever their environment.
// Where that second file cannot be made at all, the runtime folder's lock alone holds.
bool TakeRunLock(RunLock& lock, RunLock& besideSettings, FrontEnd& frontEnd) {
  const std::string settingsLock = SettingsFilePath() + ".lock";
  if (lock.held() || lock.TryAcquire()) {
    if (RunLockPath() == settingsLock || besideSettings.held() ||
        besideSettings.TryAcquire(settingsLock) || errno != EWOULDBLOCK)
      return true;
    lock.Release();
    errno = EWOULDBLOCK;
  }
  if (errno == EWOULDBLOCK)
    frontEnd.ShowMessage("VeltBack is already running a backup.", "VeltBack");
  else
    frontEnd.ShowMessage("The run lock " + RunLockPath() + " cannot be taken: " +
                             std::strerror(errno),
                         "VeltBack");
  return false;
}

// The items of VELTBACK_DRIVES that name no drive: the table leaves them out, and a job on
// their letter would meet only "Cannot Set directory", so they are named at start.
std::vector<std::string> UnreadableDriveItems() {
  std::vector<std::string> bad;
  if (const char* env = std::getenv("VELTBACK_DRIVES")) ParseDriveList(env, &bad);
  return bad;
}

}  // namespace

std::string UsageText() {
  return "Usage: veltback [A | /A | /SAGERUN | /SAGESET]\n"
         "Backs up whole drives: one ZIP archive per directory, in a mirrored tree.\n"
         "\n"
         "  (nothing)        open the options sheet: edit the jobs and options, then Start\n"
         "  A, /A, /SAGERUN  run every stored job unattended, after a short countdown\n"
         "  /SAGESET         edit the settings of the scheduled run\n"
         "  --help, -h, -?   show this help and exit\n"
         "  --version        show the version and exit\n"
         "\n"
         "Getting files back (these change no setting and run no backup):\n" +
         ToolCommandsUsage() +
         "  FROM is a backup folder (D:\\BAK_C\\Docs, or a folder inside a BAK_x tree); without\n"
         "  TO the files go back to their original place, where a newer file stays.\n"
         "  Exit codes: 0 all restored, sound or found; 1 something failed, a fault or a\n"
         "  change was found, or nothing matched; 2 the command could not start.\n"
         "\n"
         "Without a display an unattended run counts down and reports on the terminal:\n"
         "Enter starts at once, Ctrl+C or SIGTERM exits the countdown or aborts the run\n"
         "after the directory in progress.\n"
         "\n"
         "Exit codes: 0 completed, 1 completed with errors (the log names them),\n"
         "2 no run or the run was aborted.\n"
         "\n"
         "Settings: " + SettingsFilePath() + "\n"
         "Log:      " + LogFilePath() + "\n"
         "Environment: VELTBACK_CONFIG (settings file), VELTBACK_LOG (log file),\n"
         "VELTBACK_DRIVES (drive table, \"C=/src;D=/mnt/stick:removable\"), VELTBACK_SAGE\n"
         "(scheduler agent library, \"none\" for none).\n"
         "\n"
         "The manual: man veltback\n";
}

std::string VersionText() { return std::string("veltback ") + VELTBACK_VERSION + "\n"; }

int RunVeltBack(const std::vector<std::string>& args, FrontEnd& frontEnd) {
  if (IsToolCommand(args)) return RunToolCommandFromSettings(args);
  RunMode mode = ChooseRunMode(args);
  if (mode == RunMode::Help || mode == RunMode::Version) {
    std::fputs((mode == RunMode::Help ? UsageText() : VersionText()).c_str(), stdout);
    return kExitCompleted;
  }

  // A settings file named on purpose that is not there is a mistyped name far more often than a
  // first start: an unattended run would build its jobs from the drives and back them up into
  // each other, so it stops here and says which file it looked for.
  if (const char* named = std::getenv("VELTBACK_CONFIG");
      mode == RunMode::Unattended && named && *named) {
    struct stat st;
    if (stat(named, &st) != 0 && errno == ENOENT) {
      frontEnd.ShowMessage(std::string("The settings file ") + named +
                               " (VELTBACK_CONFIG) does not exist; nothing was run.",
                           "VeltBack");
      return kExitNoRun;
    }
  }
  SettingsStore store(SettingsFilePath());
  // A settings path that names no regular file (a device, a folder) or a file that cannot be read
  // is never run on: its defaults would build jobs from the drives, and nothing of it could be
  // saved. Nothing is locked or written beside it.
  if (const std::string refusal = store.Refusal(); !refusal.empty()) {
    frontEnd.ShowMessage("The settings file " + store.path() + " " + refusal + "; nothing was run.",
                         "VeltBack");
    return kExitNoRun;
  }
  // A registration error is shown at once, and goes into the run's log too, where a scheduled
  // run without a display leaves its trace.
  std::vector<std::string> startupLogLines;
  // Why no task was registered goes into the log alone: it is no error of this start.
  SystemAgentRegister(
      [&](const std::string& caption, const std::string& text) {
        frontEnd.ShowMessage(text, caption);
        startupLogLines.push_back(caption + ": " + text);
      },
      [&](const std::string& text) { startupLogLines.push_back("VeltBack: " + text); });
  // What start-up finds wrong with its own settings is said at once and logged the same way.
  auto tell = [&](const std::string& text) {
    frontEnd.ShowMessage(text, "VeltBack");
    startupLogLines.push_back("VeltBack: " + text);
  };
  if (store.Damaged())
    tell("The settings file " + store.path() +
         " cannot be read as settings: every setting is its default, and the file is kept as " +
         store.path() + ".bad when the settings are saved.");
  for (const std::string& item : UnreadableDriveItems())
    tell("VELTBACK_DRIVES: \"" + item +
         "\" is left out; a drive is a letter, '=' and an absolute folder "
         "(C=/home/me;D=/mnt/stick:removable).");
  BackupSettings settings;
  LoadSettings(store, settings);
  // The letters given to volumes now are remembered here, by the program that runs the jobs:
  // reading the drive table (veltzip with a DOS path, a test) never writes the settings.
  if (!RememberDriveLetters()) tell("The drive letters cannot be stored in " + store.path() + ".");

  SheetRun sheet;
  sheet.store = &store;
  sheet.autoStart = mode == RunMode::Unattended;
  sheet.scheduledSettings = mode == RunMode::ScheduledSettings;
  RunLock lock, settingsLock;
  if (sheet.autoStart) {
    // Taken before the countdown, so that a second unattended start says so at once.
    if (!TakeRunLock(lock, settingsLock, frontEnd)) return kExitNoRun;
    int answer =
        frontEnd.RunCountdown(settings.backup.m_nStartDelay, settings.flags.g_bEnableToolTips);
    if (answer == kCountdownExit) return kExitNoRun;
    if (answer == kIdCancel) sheet.autoStart = false;
  }
  if (frontEnd.RunOptionsSheet(settings, sheet) != kIdOk) return kExitNoRun;
  // A save that failed has been shown; the run's log says it too.
  if (!store.LastError().empty()) startupLogLines.push_back("VeltBack: " + SaveFailureText(store));
  // Start has saved the counter so that it gives this run again; a start that another run
  // shuts out runs nothing.
  if (!TakeRunLock(lock, settingsLock, frontEnd)) return kExitNoRun;

  const std::string logPath = LogFilePath();
  MakeDirectories(ParentFolder(logPath));
  CBackupProgressDlg dialog(settings, sheet.autoStart, logPath, LocalTimeOf(Now()));
  for (const std::string& line : startupLogLines) dialog.AddLogLine(line);
  if (!dialog.LogOpened())
    frontEnd.ShowMessage("The log " + logPath + " cannot be written; the run goes on without it.",
                         "VeltBack");
  // The counter moves on only now, when the run has completed: whatever ends a run before (an
  // abort, a kill, a crash) leaves it as Start stored it. A full run that did not get through
  // its jobs is a full run again.
  if (frontEnd.RunProgress(dialog) != kIdOk) return kExitNoRun;
  if (!(dialog.m_bFullBackup && dialog.m_bFullRunIncomplete)) WriteCounter(store, settings);
  return dialog.m_bErrorsFound ? kExitErrorsFound : kExitCompleted;
}

}  // namespace vb
