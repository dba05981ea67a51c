// The Restore dialog over a real backup tree: the folders and their files as the last run left
// them, a restore into a chosen folder with its progress, and its layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "fixtures.h"
#include "layout_check.h"
#include "res/resource_ids.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "ui/options_sheet.h"
#include "ui/restore_dlg.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;

// Lays out a small source and its backup under a temporary folder and maps them as drives C: and
// D:. The order of the members matters: the two paths are built from `tmp`, and the drive variable
// from the paths. Destruction runs backwards, so the variable is restored before the folder object
// goes.
class RestoreDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(src + "/docs");
    MakeDirs(dst + "/BAK_C/docs");
    MakeDirs(dst + "/BAK_C/old name");  // a folder the source no longer holds
    WriteFile(src + "/top.txt", "top");
    WriteFile(src + "/docs/a.txt", std::string(12345, 'a'));
    WriteFile(src + "/docs/b.txt", "bee");
    // One archive for each folder, made from inside that folder: the empty entry packs the source
    // root into BAK_C/$backup.zip, and /docs packs its two files into BAK_C/docs/$backup.zip.
    for (const std::string& dir : {std::string(""), std::string("/docs")}) {
      CommandOptions options;
      options.workDir = src + dir;
      CommandResult r = RunCommand({BuiltProgram("bin/veltzip"), "-q", "-u", dst + "/BAK_C" + dir + "/$backup.zip", "*.*"},
                                   options);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // This list names docs but not "old name", although both folders exist in the backup; the
    // first test relies on that difference.
    WriteFile(dst + "/BAK_C/$backup.dir", "         3 24/12/2026 10.00 top.txt\r\n[docs]\r\n");
  }

  // Looks at direct children only and returns the first whose text is exactly `name`, or null,
  // which the tests also use to show that a folder is absent.
  QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == name) return parent->child(i);
    return nullptr;
  }

  TempDir tmp;
  std::string src = tmp / "c";
  std::string dst = tmp / "d";
  ScopedEnv drives{"VELTBACK_DRIVES", "C=" + src + ";D=" + dst};
  // The order counts: index 0 names drive E:, which has no backup here, and index 1 names C:,
  // which has one. Both tests address the jobs by these positions.
  std::vector<std::string> jobs = {"Backup: E: --> D:, ", "Backup: C: --> D:, "};
};

// Opens the dialog on job 1, restores docs into a new folder, then switches to job 0 to see the
// empty case.
TEST_F(RestoreDialogTest, ShowsTheTreeAndItsFilesAndRestoresTheChosenFolder) {
  ui::RestoreDialog dialog(jobs, 1, nullptr);
  dialog.Create();
  dialog.show();
  auto* tree = dialog.Get<QTreeWidget>(kRestoreTree);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  EXPECT_EQ(top->text(0), "D:\\BAK_C");
  ASSERT_NE(Child(top, "docs"), nullptr);
  EXPECT_EQ(Child(top, "old name"), nullptr);  // not in the last run's list

  tree->setCurrentItem(Child(top, "docs"));
  auto* files = dialog.Get<QListWidget>(kRestoreFiles);
  ASSERT_EQ(files->count(), 2);
  // The size is expected with the digit grouping of the system's locale, such as 12,345 in an
  // English one, so the check does not depend on the machine's language.
  const auto lines = files->findItems("a.txt   " + QLocale::system().toString(12345), Qt::MatchStartsWith);
  EXPECT_EQ(lines.size(), 1);
  EXPECT_TRUE(SaveScreenshot(&dialog, "restore-dialog"));
  for (const QString& fault : LayoutFaults(dialog.controls())) ADD_FAILURE() << qPrintable(fault);

  // Into a folder of the user's choice: the choice of overwrite follows, the folder comes back.
  EXPECT_FALSE(dialog.Control(kRestoreFolder)->isEnabled());
  QTest::mouseClick(dialog.Control(kRestoreElsewhere), Qt::LeftButton);
  EXPECT_TRUE(dialog.Control(kRestoreFolder)->isEnabled());
  EXPECT_EQ(dialog.Get<QComboBox>(kRestoreOverwrite)->currentText(), "never");
  const std::string out = tmp / "out";
  dialog.Get<QLineEdit>(kRestoreFolder)->setText(QString::fromStdString(out));
  QTest::mouseClick(dialog.Control(kRestoreStart), Qt::LeftButton);
  // The restore is still under way when the click returns, so Abort can be checked here. The wait
  // below then processes events until it ends, for at most 20 seconds.
  EXPECT_TRUE(dialog.Running());
  EXPECT_TRUE(dialog.Control(kRestoreAbort)->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Running(); }, 20000));
  EXPECT_EQ(dialog.LastResult(), 0) << dialog.Get<QLabel>(kRestoreStatus)->text().toStdString();
  // The selected folder with everything below it, nothing above it.
  ASSERT_TRUE(Exists(out + "/a.txt")) << dialog.Get<QLabel>(kRestoreStatus)->text().toStdString();
  // The file lies directly in the chosen folder, not under a docs folder inside it, and its full
  // 12345 bytes came back.
  EXPECT_EQ(ReadFile(out + "/a.txt"), std::string(12345, 'a'));
  EXPECT_EQ(ReadFile(out + "/b.txt"), "bee");
  EXPECT_FALSE(Exists(out + "/top.txt"));
  EXPECT_TRUE(dialog.Get<QLabel>(kRestoreStatus)->text().startsWith("Restored 2 files"))
      << dialog.Get<QLabel>(kRestoreStatus)->text().toStdString();
  EXPECT_FALSE(dialog.Control(kRestoreAbort)->isEnabled());
  EXPECT_TRUE(SaveScreenshot(&dialog, "restore-dialog-done"));

  // A job without a backup shows an empty tree and says so.
  dialog.Get<QComboBox>(kRestoreJob)->setCurrentIndex(0);
  // The tree of the previous job has to be cleared, not just left without a selection.
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(dialog.Get<QLabel>(kRestoreStatus)->text(), "This job has no backup yet.");
}

// Row 1 is made current before the click, so the dialog has to take its job from the list and not
// simply show the first one.
TEST_F(RestoreDialogTest, TheBackupPageButtonOpensItOnTheCurrentJob) {
  BackupSettings settings;
  settings.backup.m_jobList = jobs;
  settings.backup.m_jobListBox = jobs;
  RecordingMapper mapper;
  ui::OptionsSheet sheet(settings, ui::SystemDrives(), mapper, ui::SheetMode{}, [] {}, nullptr);
  sheet.Create();
  sheet.show();
  auto* list = sheet.backupPage()->Get<QListWidget>(kJobList);
  list->setCurrentRow(1);
  QString shownJob;
  // Starts at -1 so that a dialog that never opened can be told from one with an empty tree, which
  // would give 0.
  int folders = -1;
  // Queued before the click because the dialog is modal. The captured locals are filled while it
  // is open, and its Cancel button then closes it so that the checks after the click can run.
  OnNextModalOf<ui::RestoreDialog>([&](ui::RestoreDialog* dialog) {
    shownJob = dialog->Get<QComboBox>(kRestoreJob)->currentText();
    folders = dialog->Get<QTreeWidget>(kRestoreTree)->topLevelItemCount();
    QTest::mouseClick(dialog->Control(kIdCancel), Qt::LeftButton);
  });
  auto* button = sheet.backupPage()->Get<QPushButton>(kRestoreButton);
  EXPECT_EQ(button->text(), "&Restore ...");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(shownJob.toStdString(), jobs[1]);
  EXPECT_EQ(folders, 1);
}

}  // namespace
