// Start-up's choices around its front end: the countdown's three answers, what Start passes to
// the run, and the exit codes.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/settings_io.h"
#include "app/terminal_front_end.h"
#include "platform/run_lock.h"
#include "platform/settings_store.h"
#include "tests/support/scheduler_stand_ins.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::ReadFile;
using vbtest::TempDir;
using vbtest::WriteFile;

// Answers as a user would, and records what start-up asked.
class ScriptedFrontEnd : public FrontEnd {
 public:
  int RunCountdown(int seconds, bool) override {
    countdownSeconds = seconds;
    return countdownAnswer;
  }
  int RunOptionsSheet(BackupSettings& settings, const SheetRun& run) override {
    sheetAutoStart = run.autoStart;
    sheetScheduled = run.scheduledSettings;
    ++sheets;
    if (sheetAnswer == kIdOk) {
      settings.backup.m_jobListBox = settings.backup.m_jobList;
      settings.backup.m_jobSelected.assign(settings.backup.m_jobListBox.size(), true);
      SaveSettings(*run.store, settings);  // what Start does
    }
    return sheetAnswer;
  }
  int RunProgress(CBackupProgressDlg& dialog) override {
    progressUnattended = dialog.m_bUnattended;
    ++progresses;
    if (abortRun) dialog.RequestAbort();
    dialog.Start();
    return dialog.Wait();
  }
  void ShowMessage(const std::string& text, const std::string&) override { messages += text; }

  int countdownAnswer = kIdOk, sheetAnswer = kIdOk;
  int countdownSeconds = -1, sheets = 0, progresses = 0;
  bool abortRun = false;
  bool sheetAutoStart = false, sheetScheduled = false, progressUnattended = false;
  std::string messages;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(tmp_ / "c");
    MakeDirs(tmp_ / "d");
    WriteFile(tmp_ / "c/f.txt", "f");
    WriteFile(config_, "[Options]\nAutoStartDelay=7\n[Backup]\nCounter=50\nList0=\"Backup: C: --> D:, \"\n");
    setenv("VELTBACK_DRIVES", ("C=" + tmp_ / "c" + ";D=" + tmp_ / "d").c_str(), 1);
    setenv("VELTBACK_CONFIG", config_.c_str(), 1);
    setenv("VELTBACK_LOG", (tmp_ / "VeltBack.LOG").c_str(), 1);
    setenv("VELTBACK_SAGE", "none", 1);
    path_.Set("PATH", vbtest::SchedulerStandIns(tmp_ / "tools"));
  }
  void TearDown() override {
    for (const char* v : {"VELTBACK_DRIVES", "VELTBACK_CONFIG", "VELTBACK_LOG", "VELTBACK_SAGE"})
      unsetenv(v);
    EXPECT_EQ(vbtest::SchedulerCalls(tmp_ / "tools"), "");
  }
  TempDir tmp_;
  vbtest::ScopedEnv path_;
  std::string config_ = tmp_ / "VeltBack.conf";
};

TEST_F(StartupTest, TheCountdownsExitEndsWithoutARun) {
  ScriptedFrontEnd fe;
  fe.countdownAnswer = kCountdownExit;
  EXPECT_EQ(RunVeltBack({"/SAGERUN"}, fe), 2);
  EXPECT_EQ(fe.countdownSeconds, 7);
  EXPECT_EQ(fe.sheets, 0);
  EXPECT_NE(ReadFile(config_).find("Counter=50"), std::string::npos);  // nothing stored
}

TEST_F(StartupTest, EnteringInteractiveModeMakesTheRunAttended) {
  ScriptedFrontEnd fe;
  fe.countdownAnswer = kIdCancel;
  EXPECT_EQ(RunVeltBack({"a"}, fe), 0);
  EXPECT_FALSE(fe.sheetAutoStart);
  EXPECT_EQ(fe.progresses, 1);
  EXPECT_FALSE(fe.progressUnattended);
  EXPECT_TRUE(Exists(tmp_ / "d/BAK_C/$backup.zip"));
  // The counter is written after the completed run.
  EXPECT_NE(ReadFile(config_).find("Counter=49"), std::string::npos);
}

TEST_F(StartupTest, QuitAndTheScheduledSettingsNeverRun) {
  ScriptedFrontEnd fe;
  fe.sheetAnswer = kIdCancel;
  EXPECT_EQ(RunVeltBack({}, fe), 2);
  EXPECT_EQ(fe.countdownSeconds, -1);  // no countdown in the interactive mode
  EXPECT_EQ(RunVeltBack({"/SAGERUN", "/sageset"}, fe), 2);
  EXPECT_TRUE(fe.sheetScheduled);
  EXPECT_EQ(fe.progresses, 0);
  EXPECT_NE(ReadFile(config_).find("Counter=50"), std::string::npos);
}

TEST_F(StartupTest, AnAbortedRunEndsWithTwoAndLeavesTheCounter) {
  ScriptedFrontEnd fe;
  fe.abortRun = true;
  EXPECT_EQ(RunVeltBack({"/SAGERUN"}, fe), 2);
  EXPECT_EQ(fe.progresses, 1);
  EXPECT_NE(ReadFile(config_).find("Counter=50"), std::string::npos);
}

// Start has saved the counter moved on; when another run holds the lock, no run happens, and a
// full run that was due must still be due at the next start.
TEST_F(StartupTest, AStartRefusedForARunningBackupLeavesTheCounter) {
  RunLock running;
  ASSERT_TRUE(running.TryAcquire(RunLockPath()));
  ScriptedFrontEnd fe;
  EXPECT_EQ(RunVeltBack({}, fe), 2);
  EXPECT_EQ(fe.sheets, 1);
  EXPECT_EQ(fe.progresses, 0);
  EXPECT_NE(fe.messages.find("already running"), std::string::npos) << fe.messages;
  EXPECT_NE(ReadFile(config_).find("Counter=50"), std::string::npos) << ReadFile(config_);
}

TEST_F(StartupTest, ARefusedJobEndsWithErrorsFound) {
  WriteFile(config_, "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=no job\n");
  ScriptedFrontEnd fe;
  EXPECT_EQ(RunVeltBack({"/SAGERUN"}, fe), 1);
  EXPECT_NE(ReadFile(tmp_ / "VeltBack.LOG").find("Invalid Job: no job"), std::string::npos);
}

TEST_F(StartupTest, RunsWithAndWithoutARuntimeFolderShutEachOtherOut) {
  // A run started by cron has no XDG_RUNTIME_DIR; one from the user's session has. Both back up
  // the jobs of the same settings file, so they must not run at once.
  vbtest::ScopedEnv env;
  env.Unset("VELTBACK_CONFIG").Set("XDG_CONFIG_HOME", tmp_ / "cfg").Unset("XDG_RUNTIME_DIR");
  MakeDirs(tmp_ / "cfg/Kelvane");
  MakeDirs(tmp_ / "run");
  WriteFile(SettingsFilePath(), ReadFile(config_));
  RunLock scheduled;  // the run that cron started
  ASSERT_TRUE(scheduled.TryAcquire(RunLockPath()));

  env.Set("XDG_RUNTIME_DIR", tmp_ / "run");
  ScriptedFrontEnd fe;
  EXPECT_EQ(RunVeltBack({"/SAGERUN"}, fe), 2);
  EXPECT_EQ(fe.progresses, 0);
  EXPECT_NE(fe.messages.find("already running"), std::string::npos) << fe.messages;
  EXPECT_FALSE(Exists(tmp_ / "d/BAK_C"));
}

// A settings path that names no regular file is refused before anything is run, locked or
// written beside it, and the file it names is left as it was.
TEST_F(StartupTest, ASettingsPathThatIsNoRegularFileIsRefused) {
  const std::string folder = tmp_ / "cfg", path = folder + "/VeltBack.conf";
  MakeDirs(folder);
  const bool device = mknod((tmp_ / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  const std::string target = device ? tmp_ / "zero" : tmp_ / "sub";
  if (!device) MakeDirs(target);  // only root makes device nodes: a folder then
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  setenv("VELTBACK_CONFIG", path.c_str(), 1);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/SAGERUN"}, {}}) {
    ScriptedFrontEnd fe;
    EXPECT_EQ(RunVeltBack(args, fe), 2);
    EXPECT_EQ(fe.messages, "The settings file " + path + " is not a regular file; nothing was run.");
    EXPECT_EQ(fe.sheets + fe.progresses, 0);
  }
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(device ? S_ISCHR(st.st_mode) : S_ISDIR(st.st_mode), true);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"VeltBack.conf"});
  EXPECT_FALSE(Exists(target + ".bad"));
  EXPECT_FALSE(Exists(tmp_ / "d/BAK_C"));
}

// Start cannot read the settings file it saves (here every read of it fails with an I/O error):
// nothing in it changes, the terminal and the log say so, and the run goes on with the settings
// it holds.
TEST_F(StartupTest, ASaveThatCannotReadTheSettingsChangesNothingAndTheRunGoesOn) {
  const std::string real = tmp_ / "real.conf";
  const std::string text = "[Options]\nAutoStartDelay=7\nExcludeDirs=Skip\n[Backup]\nCounter=50\n"
                           "List0=\"Backup: C: --> D:, \"\n[Drives]\nE=mount:/mnt/e\n";
  WriteFile(real, text);
  MakeDirs(tmp_ / "c/Skip");
  WriteFile(tmp_ / "c/Skip/s.txt", "s");
  ASSERT_EQ(unlink(config_.c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), config_.c_str()), 0);
  // The terminal's own options sheet, with the file going bad just before it saves.
  struct FailingReadTerminal : TerminalFrontEnd {
    int RunCountdown(int, bool) override { return kIdOk; }
    int RunOptionsSheet(BackupSettings& settings, const SheetRun& run) override {
      unlink(config.c_str());
      symlink("/proc/self/mem", config.c_str());
      return TerminalFrontEnd::RunOptionsSheet(settings, run);
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
      messages += text;
      TerminalFrontEnd::ShowMessage(text, caption);
    }
    std::string config, messages;
  } fe;
  fe.config = config_;
  EXPECT_EQ(RunVeltBack({"/SAGERUN"}, fe), 0);
  const std::string said = "The settings cannot be saved to " + config_ +
                           ": it cannot be read (Input/output error). Nothing in it was changed";
  EXPECT_NE(fe.messages.find(said), std::string::npos) << fe.messages;
  EXPECT_NE(ReadFile(tmp_ / "VeltBack.LOG").find("VeltBack: " + said), std::string::npos);
  // The run used the settings it held: the job, and the excluded folder stays out.
  EXPECT_TRUE(Exists(tmp_ / "d/BAK_C/$backup.zip"));
  EXPECT_FALSE(Exists(tmp_ / "d/BAK_C/Skip"));
  EXPECT_EQ(ReadFile(real), text);
  EXPECT_FALSE(Exists(config_ + ".bad"));
  EXPECT_FALSE(Exists(real + ".bad"));
}

}  // namespace
}  // namespace vb
