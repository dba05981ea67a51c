// The windowed front end over the real settings file and a real backup run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "app/settings_io.h"
#include "fixtures.h"
#include "layout_check.h"
#include "platform/local_time.h"
#include "platform/settings_store.h"
#include "progress/backup_progress.h"
#include "res/resource_ids.h"
#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "ui/options_sheet.h"
#include "ui/autostart_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/windowed_front_end.h"

namespace {

using namespace vb;
using namespace vbtest;
using res::kIdCancel;
using res::kIdOk;

// Gives each test its own folder, settings file, log and drive table. The order of the members
// matters: temp comes first because the config and log paths are built from it, and front comes
// last because it is given the mapper. They are destroyed in the reverse order.
class FrontEndTest : public testing::Test {
 protected:
  TempDir temp;
  ScopedEnv config{"VELTBACK_CONFIG", temp / "VeltBack.conf"};
  ScopedEnv log{"VELTBACK_LOG", temp / "VeltBack.LOG"};
  ScopedEnv sage{"VELTBACK_SAGE", "none"};  // the scheduled settings ask no real scheduler
  TestDrives drives;
  RecordingMapper mapper;
  ui::WindowedFrontEnd front{ui::SystemDrives(), mapper};
};

TEST_F(FrontEndTest, StartSavesTheSettingsAndTheSelectedJobs) {
  BackupSettings settings = SettingsWithJobs(3);
  // The handler is armed first, because RunOptionsSheet does not return until the sheet has been
  // closed.
  OnNextModalOf<ui::OptionsSheet>([](ui::OptionsSheet* sheet) {
    // Entry 1 is the "Set1" job. Entries 0 and 2 stay unselected, so they must be missing from the
    // run's job list and still be present in the file.
    sheet->backupPage()->jobListBox()->item(1)->setSelected(true);
    QTest::mouseClick(sheet->button(kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(front.RunOptionsSheet(settings, {}), kIdOk);
  EXPECT_EQ(settings.backup.m_jobList, (std::vector<std::string>{"Backup: C: --> D:, Set1"}));
  SettingsStore store(temp / "VeltBack.conf");
  EXPECT_EQ(store.GetProfileString("Backup", "List0"), "Backup: C: --> D:, ");
  EXPECT_EQ(store.GetProfileString("Backup", "List2"), "Backup: C: --> D:, Set2");
  // Stored so that the counter of 100 comes again at the next start: it moves on only once the
  // run has completed.
  EXPECT_EQ(store.GetProfileString("Backup", "Counter"), "101");
}

TEST_F(FrontEndTest, QuitWritesNothingAndApplyWrites) {
  BackupSettings settings = SettingsWithJobs(2);
  // Quit on the very first sheet must not even create the settings file, so the check below is for
  // the file itself and not for its contents.
  OnNextModalOf<ui::OptionsSheet>(
      [](ui::OptionsSheet* sheet) { QTest::mouseClick(sheet->button(kIdCancel), Qt::LeftButton); });
  EXPECT_EQ(front.RunOptionsSheet(settings, {}), kIdCancel);
  EXPECT_FALSE(Exists(temp / "VeltBack.conf"));

  OnNextModalOf<ui::OptionsSheet>([](ui::OptionsSheet* sheet) {
    sheet->backupPage()->KillJobs();  // nothing selected: a sound, no change
    sheet->backupPage()->SelectAllJobs();
    sheet->backupPage()->KillJobs();
    // Apply has to be clicked while the sheet is still open. Quit then closes it, and its answer
    // is kIdCancel although the settings have been written.
    QTest::mouseClick(sheet->button(res::kApplyNow), Qt::LeftButton);
    QTest::mouseClick(sheet->button(kIdCancel), Qt::LeftButton);
  });
  SheetRun scheduled;
  scheduled.scheduledSettings = true;
  EXPECT_EQ(front.RunOptionsSheet(settings, scheduled), kIdCancel);
  SettingsStore store(temp / "VeltBack.conf");
  // "none" is the default for a missing entry, so getting it back means that the emptied list left
  // no first job. The counter limit is read with a default of 0, so the 100 has to come from the
  // file and shows that Apply did write.
  EXPECT_EQ(store.GetProfileString("Backup", "List0", "none"), "none");
  EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 0), 100);
}

TEST_F(FrontEndTest, ABackupRunsWithTheProgressReportAndEndsWithOk) {
  MakeDirs(temp / "src/Docs");
  MakeDirs(temp / "dest");
  WriteFile(temp / "src/readme.txt", "VeltBack keeps backups of whole drives.\n");
  // Together with the 40 bytes of readme.txt this makes 5040 bytes, and 5040 / 1024 is the 4.9 KiB
  // of the summary below.
  WriteFile(temp / "src/Docs/letter.txt", std::string(5000, 'x'));
  // Takes the place of the fixture's table until the end of this test. The / binds tighter than
  // the +, so each path is joined before it is added to the table text.
  ScopedEnv table("VELTBACK_DRIVES", "C=" + temp / "src" + ";D=" + temp / "dest");
  BackupSettings settings = SettingsWithJobs(1);  // "Backup: C: --> D:, "
  CBackupProgressDlg run(settings, false, temp / "VeltBack.LOG", LocalTimeOf(Now()));
  QStringList lines;
  QString caption;
  // What the report shows when the worker's last message closes it.
  struct AtClose : QObject {
    std::function<void(ui::ProgressDlg*)> look;
    // Looks at the report while it is being hidden, when its list can still be read. Answering
    // false lets the event go on to the window, so the close itself is not disturbed.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (auto* w = dynamic_cast<ui::ProgressDlg*>(watched); w && event->type() == QEvent::Hide)
        look(w);
      return false;
    }
  } atClose;
  atClose.look = [&](ui::ProgressDlg* w) {
    caption = w->windowTitle();
    w->grab().save(ScreenshotPath("progress-report-run"));
    auto* list = w->Get<QListWidget>(res::kReportList);
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  };
  // The filter sits on the application because the report window is made inside RunProgress and
  // cannot be reached beforehand. It is taken off again before the results are checked.
  qApp->installEventFilter(&atClose);
  EXPECT_EQ(front.RunProgress(run), kIdOk);
  qApp->removeEventFilter(&atClose);
  EXPECT_EQ(caption, "VeltBackup Progress Report - Incremental Backup");
  // Each source folder gets an archive of its own, one for src and one for src/Docs, which are the
  // 2 archives the summary counts.
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/$backup.zip"));
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/Docs/$backup.zip"));
  const ReadersVerdict verdict =
      CheckWithReaders(temp / "dest/BAK_C/Docs/$backup.zip", temp / "src/Docs", true);
  EXPECT_TRUE(verdict.ok) << verdict.output;
  EXPECT_NE(ReadFile(temp / "VeltBack.LOG").find("Created: "), std::string::npos);
  // Stops the test here if the count is wrong, since lines[2] is read next.
  ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
  // The summary is the last line, and the report closes at once after a run without errors.
  EXPECT_TRUE(lines[2].startsWith("Backup completed: 2 archives created, 0 updated, 0 unchanged; "
                                  "2 files (4.9 KiB) backed up; 00:0"))
      << lines[2].toStdString();
}

// A run started from the sheet that had errors keeps its report up, Abort turned into Close,
// until the user has seen them; an unattended one closes as it always did.
TEST_F(FrontEndTest, ARunWithErrorsKeepsItsReportUpUntilClose) {
  MakeDirs(temp / "src");
  MakeDirs(temp / "dest");
  WriteFile(temp / "src/readme.txt", "text");
  ScopedEnv table("VELTBACK_DRIVES", "C=" + temp / "src" + ";D=" + temp / "dest");
  // The attended pass comes first and finds dest empty, so its summary can speak of 1 archive
  // created. The second pass meets the archive of the first one, and its summary is not compared.
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "from the sheet");
    BackupSettings settings = SettingsWithJobs(1);
    // One line that is refused and one that works, so that the summary shows an error and a
    // created archive together.
    settings.backup.m_jobList = {"no job at all", "Backup: C: --> D:, "};
    CBackupProgressDlg run(settings, unattended, temp / "VeltBack.LOG", LocalTimeOf(Now()));
    QStringList lines;
    QString button;
    bool waited = false;
    QTimer poll;
    // RunProgress blocks until the report closes, so the windows are answered from a timer that
    // fires within its event loop. Two kinds of window can turn up, a message box and the report,
    // and each tick deals with those that are visible.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // The refused job is shown in a message box before the run goes on.
        if (auto* box = dynamic_cast<QMessageBox*>(w); box && box->isVisible()) {
          box->accept();
          continue;
        }
        auto* report = dynamic_cast<ui::ProgressDlg*>(w);
        // A report that is still running is left alone. In the unattended pass this condition must
        // hold on every tick, so waited stays false.
        if (!report || !report->isVisible() || !report->waitingForClose()) continue;
        waited = true;
        auto* close = report->Get<QPushButton>(kIdCancel);
        // The caption and the lines are copied before the click, because the click lets the report
        // close and RunProgress return.
        button = close->text();
        auto* list = report->Get<QListWidget>(res::kReportList);
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        EXPECT_EQ(list->item(list->count() - 1)->toolTip(), lines.last());  // the whole line
        report->grab().save(ScreenshotPath("progress-report-errors"));
        EXPECT_TRUE(close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
      }
    });
    poll.start(20);
    // The answer is kIdOk in both passes, although the button clicked in the first one has the id
    // kIdCancel.
    EXPECT_EQ(front.RunProgress(run), kIdOk);
    EXPECT_EQ(waited, !unattended);
    if (unattended) continue;
    EXPECT_EQ(button, "&Close");
    ASSERT_FALSE(lines.isEmpty());
    // Cuts the line off before the elapsed time, which differs from run to run. The 4 bytes are
    // the "text" in readme.txt.
    EXPECT_EQ(lines.last().left(lines.last().indexOf("; 00:")),
              "Backup completed with errors: 1 archive created, 0 updated, 0 unchanged; 1 file "
              "(4 bytes) backed up; 1 not backed up (no job at all; see the log)");
  }
}

// The countdown comes before the sheet, and its tips follow the stored switch all the same.
TEST_F(FrontEndTest, CountdownTipsFollowTheToolTipSetting) {
  for (const bool enabled : {false, true}) {
    QString tip;
    OnNextModalOf<ui::AutoStartDlg>([&tip](ui::AutoStartDlg* countdown) {
      QWidget* start = countdown->Control(res::kCountStart);
      // A tip left over from before would be mistaken for this button's own, so the test waits up
      // to 2 seconds for it to go.
      QToolTip::hideText();
      EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
      // Sends the tool tip event directly instead of resting the mouse on the button. The event
      // needs the same point twice, relative to the button and on the screen.
      QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), start->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(start, &event);
      // With tips switched off nothing becomes visible, and tip keeps the empty text that is
      // expected below.
      if (QToolTip::isVisible()) tip = QToolTip::text();
      QTest::mouseClick(countdown->Get<QPushButton>(res::kCountExit), Qt::LeftButton);
    });
    EXPECT_EQ(front.RunCountdown(20, enabled), kCountdownExit);
    EXPECT_EQ(tip, enabled ? "Execute all the backup Jobs." : "") << enabled;
  }
}

TEST_F(FrontEndTest, MessagesKeepTheirCaption) {
  // The handler takes a plain QWidget, so the casts below rely on ShowMessage opening a
  // QMessageBox. The click on Ok is what lets ShowMessage return.
  OnNextModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "SAGE Error");
    EXPECT_EQ(static_cast<QMessageBox*>(w)->text(), "System Agent Error Nr. -16");
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  front.ShowMessage("System Agent Error Nr. -16", "SAGE Error");
}

}  // namespace
