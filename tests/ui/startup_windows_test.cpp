// The whole program with its windows: start-up, the sheet, the run and the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/startup.h"
#include "fixtures.h"
#include "platform/settings_store.h"
#include "res/resource_ids.h"
#include "tests/support/run_command.h"
#include "tests/support/scheduler_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "ui/autostart_dlg.h"
#include "ui/options_sheet.h"
#include "ui/progress_dlg.h"
#include "ui/windowed_front_end.h"

namespace {

using namespace vb;
using namespace vbtest;
using res::kIdCancel;
using res::kIdOk;

class StartupTest : public testing::Test {
 protected:
  StartupTest() {
    MakeDirs(temp / "src/Docs");
    MakeDirs(temp / "dest");
    WriteFile(temp / "src/notes.txt", "one\n");
    WriteFile(temp / "src/Docs/plan.txt", "two\n");
  }
  void Store(const std::string& section, const std::string& name, const std::string& value) {
    SettingsStore(temp / "VeltBack.conf").WriteProfileString(section, name, value);
  }
  int Run(const std::vector<std::string>& args) {
    ui::WindowedFrontEnd front(ui::SystemDrives(), mapper);
    return RunVeltBack(args, front);
  }
  // Creating the folder below it is fatal: the run stops at a "Fatal Error" message, after the
  // root's archive was made.
  void PutAFileWhereADestinationFolderBelongs() {
    MakeDirs(temp / "src/Docs/Sub");
    WriteFile(temp / "src/Docs/Sub/part.txt", "three\n");
    MakeDirs(temp / "dest/BAK_C");
    WriteFile(temp / "dest/BAK_C/Docs", "in the way");
  }
  static void Press(int id) {
    OnNextModalOf<ui::OptionsSheet>([id](ui::OptionsSheet* sheet) {
      sheet->backupPage()->SelectAllJobs();
      QTest::mouseClick(sheet->button(id), Qt::LeftButton);
    });
  }

  TempDir temp;
  ScopedEnv config{"VELTBACK_CONFIG", temp / "VeltBack.conf"};
  ScopedEnv log{"VELTBACK_LOG", temp / "VeltBack.LOG"};
  ScopedEnv sage{"VELTBACK_SAGE", "none"};
  ScopedEnv path{"PATH", SchedulerStandIns(temp / "tools")};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.path()};
  TestDrives drives{"C=" + temp / "src" + ";D=" + temp / "dest"};
  RecordingMapper mapper;
};

TEST_F(StartupTest, StartRunsTheSelectedJobsAndEndsWithZero) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  Press(kIdOk);
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/Docs/$backup.zip"));
  // The counter went from 100 to 99 at the start and was written after the run.
  EXPECT_EQ(SettingsStore(temp / "VeltBack.conf").GetProfileString("Backup", "Counter"), "99");
}

TEST_F(StartupTest, QuitEndsWithTwoAndStoresNothing) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  Press(kIdCancel);
  EXPECT_EQ(Run({}), 2);
  EXPECT_FALSE(Exists(temp / "dest/BAK_C"));
  EXPECT_EQ(SettingsStore(temp / "VeltBack.conf").GetProfileString("Backup", "Counter", "none"),
            "none");
}

TEST_F(StartupTest, AnAbortedRunEndsWithTwo) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  PutAFileWhereADestinationFolderBelongs();
  Press(kIdOk);
  // The fatal error holds the worker; meanwhile the user presses Abort. The file stands where
  // the folder of C:\Docs belongs: that folder is the one that cannot be made.
  OnNextModalOf<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "Fatal Error");
    EXPECT_EQ(box->text(), "Cannot create directory : D:\\BAK_C\\Docs");
    auto* progress = dynamic_cast<ui::ProgressDlg*>(box->parentWidget());
    ASSERT_NE(progress, nullptr);
    progress->Get<QPushButton>(kIdCancel)->click();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(Run({}), 2);
}

// SIGTERM (a logout, a shutdown, kill) or Ctrl+C while the windows are up does not end the
// program on the spot: it is the Abort button, and the message that holds the worker is answered.
TEST_F(StartupTest, AnInterruptDuringARunAbortsItThroughTheWindow) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  PutAFileWhereADestinationFolderBelongs();
  Press(kIdOk);
  bool asked = false;
  OnNextModalOf<QMessageBox>([&](QMessageBox* box) {
    asked = box->windowTitle() == "Fatal Error";
    raise(SIGTERM);
  });
  EXPECT_EQ(Run({}), 2);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/$backup.zip"));  // the directory before the fault
}

TEST_F(StartupTest, AnInterruptDuringTheCountdownIsItsExit) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  OnNextModalOf<ui::AutoStartDlg>([](ui::AutoStartDlg*) { raise(SIGINT); });
  EXPECT_EQ(Run({"/SAGERUN"}), 2);
  EXPECT_FALSE(Exists(temp / "dest/BAK_C"));
}

TEST_F(StartupTest, CountdownExitEndsWithTwoAndInteractiveOpensTheSheet) {
  Store("Backup", "List0", "Backup: C: --> D:, ");
  OnNextModalOf<ui::AutoStartDlg>([](ui::AutoStartDlg* countdown) {
    QTest::mouseClick(countdown->Get<QPushButton>(res::kCountExit), Qt::LeftButton);
  });
  EXPECT_EQ(Run({"/SAGERUN"}), 2);

  OnNextModalOf<ui::AutoStartDlg>([](ui::AutoStartDlg* countdown) {
    QTest::mouseClick(countdown->Get<QPushButton>(res::kCountInteractive), Qt::LeftButton);
  });
  OnNextModalOf<ui::OptionsSheet>([](ui::OptionsSheet* sheet) {
    EXPECT_EQ(sheet->button(kIdOk)->text(), "&Start");
    EXPECT_TRUE(sheet->backupPage()->jobListBox()->selectedItems().isEmpty());
    QTest::mouseClick(sheet->button(kIdCancel), Qt::LeftButton);
  });
  EXPECT_EQ(Run({"a"}), 2);
}

TEST_F(StartupTest, TheProgramWithADisplayRunsUnattendedAndEndsWithZero) {
  Store("Options", "AutoStartDelay", "0");
  Store("Backup", "List0", "Backup: C: --> D:, ");
  CommandOptions options;
  options.env = {{"DISPLAY", ":0"},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"VELTBACK_CONFIG", temp / "VeltBack.conf"},
                 {"VELTBACK_LOG", temp / "VeltBack.LOG"},
                 {"VELTBACK_DRIVES", "C=" + temp / "src" + ";D=" + temp / "dest"},
                 {"VELTBACK_SAGE", "none"},
                 {"XDG_RUNTIME_DIR", temp.path()},
                 {"HOME", temp.path()},
                 {"PATH", SchedulerStandIns(temp / "tools")}};
  options.unsetEnv = {"WAYLAND_DISPLAY"};
  const CommandResult result = RunCommand({BuiltProgram("bin/veltback"), "A"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(SchedulerCalls(temp / "tools"), "");
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/$backup.zip"));
  EXPECT_EQ(result.out, "");  // the countdown and the report were windows, not text
  EXPECT_NE(ReadFile(temp / "VeltBack.LOG").find("Created: D:\\BAK_C\\Docs\\$backup.zip"),
            std::string::npos);
}

}  // namespace
