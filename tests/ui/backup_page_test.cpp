// The Backup page driven as a user drives it: the job list, its editing and the counter fields.
#include "ui/backup_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "fixtures.h"
#include "res/resource_ids.h"
#include "ui/framework/message_box.h"
#include "ui/job_editor.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;
using res::kIdCancel;  // the dialogs' own, the same numbers as the engine's
using res::kIdOk;

// Fixture that shows a page built on settings it owns and drives it with simulated mouse and key
// events. The page writes its changes into settings.backup, where the tests check them. Members
// are destroyed in reverse order, so the page goes before the settings and the test drives it was
// built with.
class BackupPageTest : public testing::Test {
 protected:
  // May be called again within a test: settings and page are both replaced, so the next round
  // starts from an unmodified page. With 0 jobs the page fills its list from the drives.
  void Open(int jobs) {
    settings = SettingsWithJobs(jobs);
    page = std::make_unique<ui::BackupPage>(settings.backup, ui::SystemDrives());
    page->SetModifiedCallback([this] { ++modifiedCalls; });
    page->Create();
    page->show();
  }
  QListWidget* list() { return page->jobListBox(); }
  void Click(int id) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    auto* button = page->Get<QPushButton>(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The viewport is the widget that receives a list's mouse events, and visualItemRect gives its
  // coordinates, so the click lands on the row itself. Modifiers allow range selection with Shift.
  void ClickLine(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers,
                      list()->visualItemRect(list()->item(row)).center());
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < list()->count(); ++i)
      lines.push_back(list()->item(i)->text().toStdString());
    return lines;
  }
  int SelectedCount() { return static_cast<int>(list()->selectedItems().size()); }

  TestDrives drives;
  BackupSettings settings;
  std::unique_ptr<ui::BackupPage> page;
  int modifiedCalls = 0;
};

// Three drives besides C: take part, and each is paired with C: in both directions, which makes
// the six lines.
TEST_F(BackupPageTest, FirstStartBuildsTheJobsFromTheDrivesAndEnablesApply) {
  Open(0);
  // A: removable, C: and D: fixed, N: network; the CD-ROM F: takes no part.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Backup: A: --> C:, ", "Backup: C: --> A:, ",
                                               "Backup: D: --> C:, ", "Backup: C: --> D:, ",
                                               "Backup: N: --> C:, ", "Backup: C: --> N:, "}));
  EXPECT_TRUE(list()->item(0)->isSelected());
  EXPECT_EQ(SelectedCount(), 1);
  EXPECT_TRUE(page->IsModified());
  // The settings hold the lines already, without OnOK having been called.
  EXPECT_EQ(settings.backup.m_jobListBox, Lines());
}

TEST_F(BackupPageTest, ScanDrivesWithOneDriveLeavesTheListEmpty) {
  Open(2);
  EXPECT_FALSE(page->IsModified());
  // Set after Open, so only the scan sees these drives. F: is a CD-ROM and takes no part, and C:
  // alone has no partner, so no job can be formed.
  ScopedEnv one("VELTBACK_DRIVES", "C=/tmp;F=/tmp:cdrom");
  // The answer has to be arranged before the click, because the click does not return while the
  // modal box is open.
  OnNextModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  Click(kScanDrives);
  EXPECT_EQ(list()->count(), 0);
  EXPECT_TRUE(page->IsModified());
}

// Scan Drives replaces the list only when the user says so; an empty list is replaced at once.
TEST_F(BackupPageTest, ScanDrivesAsksBeforeItReplacesTheJobs) {
  // One job and three jobs cover the singular and the plural wording of the question.
  for (const int jobs : {1, 3}) {
    Open(jobs);
    const std::vector<std::string> before = Lines();
    QString question, caption;
    OnNextModalOf<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      caption = box->windowTitle();
      box->button(QMessageBox::No)->click();
    });
    // No is answered first and must leave lines and modified state alone; the same page then gets
    // Yes, so the second half also shows that a refusal does not block a later scan.
    Click(kScanDrives);
    EXPECT_EQ(question, jobs == 1 ? "Replace the 1 job in the list?" : "Replace the 3 jobs in the list?");
    EXPECT_EQ(caption, "VeltBack");
    EXPECT_EQ(Lines(), before);
    EXPECT_FALSE(page->IsModified());
    OnNextModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    Click(kScanDrives);
    EXPECT_EQ(list()->count(), 6);  // the jobs of the test drives
    EXPECT_TRUE(page->IsModified());
  }
  // With the list empty nothing is asked (a box left open would hold the click).
  Open(0);
  // Open(0) has filled the list from the drives, so it must be emptied by hand before the case
  // without a question can be tried.
  Click(kSelectAll);
  Click(kKillJobs);
  ASSERT_EQ(list()->count(), 0);
  Click(kScanDrives);
  EXPECT_EQ(list()->count(), 6);
}

TEST_F(BackupPageTest, SelectAllThenStartCollectsAtMostFiftyJobs) {
  Open(60);
  EXPECT_EQ(list()->count(), 60);
  Click(kSelectAll);
  EXPECT_EQ(SelectedCount(), 60);
  page->OnOK();
  ASSERT_EQ(settings.backup.m_jobList.size(), 50u);
  EXPECT_EQ(settings.backup.m_jobList.front(), "Backup: C: --> D:, ");
  // The first line has an empty path and the following ones count from Set1, so the fiftieth
  // selected line is Set49.
  EXPECT_EQ(settings.backup.m_jobList.back(), "Backup: C: --> D:, Set49");
  EXPECT_EQ(settings.backup.m_jobListBox.size(), 60u);  // every line is kept for the save
}

TEST_F(BackupPageTest, KillJobsDeletesAtMostFiftyAndSoundsWhenNoneIsSelected) {
  Open(60);
  list()->clearSelection();
  // Compared with its value before the click, since other tests in the same program may have
  // raised the count.
  const int sounds = ui::ExclamationCount();
  Click(kKillJobs);
  EXPECT_EQ(ui::ExclamationCount(), sounds + 1);
  EXPECT_EQ(list()->count(), 60);
  EXPECT_FALSE(page->IsModified());

  Click(kSelectAll);
  Click(kKillJobs);
  // 60 lines less the limit of 50 leave 10. The lines from the empty path to Set49 are gone, so
  // Set50 moves to the top.
  ASSERT_EQ(list()->count(), 10);
  EXPECT_EQ(list()->item(0)->text(), "Backup: C: --> D:, Set50");
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(settings.backup.m_jobListBox.size(), 10u);

  // A click on a line and Shift+click on another select a range; Kill removes it and
  // selects the line that took the anchor's place.
  list()->clearSelection();
  // The rows now hold Set50 to Set59. Rows 2 to 4 are Set52 to Set54; without them 7 lines remain
  // and Set55 moves up to row 2.
  ClickLine(2);
  ClickLine(4, Qt::ShiftModifier);
  EXPECT_EQ(SelectedCount(), 3);
  Click(kKillJobs);
  EXPECT_EQ(list()->count(), 7);
  EXPECT_EQ(list()->item(2)->text(), "Backup: C: --> D:, Set55");
  EXPECT_TRUE(list()->item(2)->isSelected());
}

// The line that Kill Job(s) leaves selected takes the caret too, so Edit Job then edits the line
// the user sees selected.
TEST_F(BackupPageTest, EditAfterKillEditsTheLineLeftSelected) {
  Open(3);
  // Row 1 is Set1. Once it is killed, Set2 takes its place, and the caret has to follow for the
  // edit below to open Set2.
  ClickLine(1);
  Click(kKillJobs);
  ASSERT_EQ(Lines(), (std::vector<std::string>{"Backup: C: --> D:, ", "Backup: C: --> D:, Set2"}));
  ASSERT_TRUE(list()->item(1)->isSelected());
  EXPECT_EQ(SelectedCount(), 1);
  QString edited;
  OnNextModal([&edited](QWidget* w) {
    auto* editor = dynamic_cast<ui::JobEditor*>(w);
    ASSERT_NE(editor, nullptr);
    // The path field shows which line the editor was opened on; Escape then closes it so that the
    // click on Edit Job can return.
    edited = editor->Get<QLineEdit>(kAddPath)->text();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  Click(kEditJob);
  EXPECT_EQ(edited, "Set2");
}

TEST_F(BackupPageTest, TheListGainingTheFocusSelectsTheCaretLine) {
  Open(3);
  // Qt gives the keyboard focus only to a widget in the active window, so the test waits for that
  // first.
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  // The focus must start on another control, or setting it on the list would change nothing and
  // send no focus event.
  page->Control(kSelectAll)->setFocus(Qt::OtherFocusReason);
  list()->clearSelection();
  // NoUpdate moves the caret without touching the selection. Row 0 is then selected by itself, so
  // caret and selection differ before the list gets the focus.
  list()->setCurrentRow(2, QItemSelectionModel::NoUpdate);
  list()->item(0)->setSelected(true);
  EXPECT_FALSE(list()->item(2)->isSelected());
  list()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list()->hasFocus());
  EXPECT_TRUE(list()->item(2)->isSelected());
  EXPECT_TRUE(list()->item(0)->isSelected());  // the selection grows by that line
  EXPECT_EQ(SelectedCount(), 2);
}

TEST_F(BackupPageTest, EditJobNeedsExactlyOneSelectedLine) {
  Open(3);
  // No selection and two selected lines are both refused, with the same message.
  for (int selected : {0, 2}) {
    list()->clearSelection();
    for (int i = 0; i < selected; ++i) list()->item(i)->setSelected(true);
    SeenBox box;
    CloseNextMessageBox(box);
    Click(kEditJob);
    EXPECT_TRUE(box.seen) << selected;
    EXPECT_EQ(box.text, "Cannot Edit multiple selection");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(list()->count(), 3);
  }
}

TEST_F(BackupPageTest, EditJobReplacesTheLineWithTheEditorsChoice) {
  Open(3);
  ClickLine(1);
  OnNextModal([](QWidget* w) {
    auto* editor = dynamic_cast<ui::JobEditor*>(w);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit Job");
    auto* dest = editor->Get<QComboBox>(kDestCombo);
    // Finds the entry by its drive letter, whatever text follows it in the combo box.
    dest->setCurrentIndex(dest->findText("N:", Qt::MatchStartsWith));
    QTest::mouseClick(editor->Get<QPushButton>(kJobOk), Qt::LeftButton);
  });
  Click(kEditJob);
  // Only the destination was changed, so the source C: and the path Set1 must come through the
  // editor unaltered.
  EXPECT_EQ(list()->item(1)->text(), "Backup: C: --> N:, Set1");
  EXPECT_TRUE(list()->item(1)->isSelected());
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(settings.backup.m_jobListBox[1], "Backup: C: --> N:, Set1");
}

TEST_F(BackupPageTest, DoubleClickEditsAndCancelChangesNothing) {
  Open(2);
  // Proves that the editor came up. Without it, the unchanged list would also pass if the double
  // click did nothing.
  bool opened = false;
  OnNextModal([&opened](QWidget* w) {
    opened = true;
    QTest::keyClick(w, Qt::Key_Escape);
  });
  ClickLine(0);
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                     list()->visualItemRect(list()->item(0)).center());
  EXPECT_TRUE(opened);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Backup: C: --> D:, ", "Backup: C: --> D:, Set1"}));
  EXPECT_FALSE(page->IsModified());
}

TEST_F(BackupPageTest, AddJobAppendsTheNewJobWithoutSelectingIt) {
  Open(2);
  ClickLine(0);
  OnNextModal([](QWidget* w) {
    auto* editor = dynamic_cast<ui::JobEditor*>(w);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Add Job");
    // The destination is left as the editor offers it, which is why the new line reads A: there.
    editor->Get<QComboBox>(kSourceCombo)->setCurrentIndex(1);  // C:
    QTest::keyClicks(editor->Get<QLineEdit>(kAddPath), "Daily\\Office");
    QTest::keyClick(editor, Qt::Key_Return);
  });
  Click(kAddJob);
  ASSERT_EQ(list()->count(), 3);
  EXPECT_EQ(list()->item(2)->text(), "Backup: C: --> A:, Daily\\Office");
  // The earlier selection of row 0 must survive the append.
  EXPECT_FALSE(list()->item(2)->isSelected());
  EXPECT_TRUE(list()->item(0)->isSelected());
  EXPECT_TRUE(page->IsModified());
}

TEST_F(BackupPageTest, CounterFieldsAreValidatedWithTheStandardMessages) {
  Open(1);
  auto* max = page->Get<QLineEdit>(kMaxCounter);
  EXPECT_EQ(max->text(), "100");
  EXPECT_FALSE(page->Control(kCounter)->isEnabled());
  EXPECT_EQ(page->Get<QLineEdit>(kCounter)->text(), "100");

  // With the text selected, the typed "0" replaces "100" instead of extending it, and 0 lies below
  // the lower limit of 1.
  max->selectAll();
  SeenBox range;
  CloseNextMessageBox(range);
  QTest::keyClicks(max, "0");
  EXPECT_EQ(range.text, "Please enter an integer between 1 and 365.");
  EXPECT_EQ(settings.backup.m_nMaxCounter, 100);  // the last valid value stays
  EXPECT_TRUE(page->IsModified());

  max->selectAll();
  QTest::keyClicks(max, "50");  // "5", then "50": both valid
  EXPECT_EQ(settings.backup.m_nMaxCounter, 50);

  // The delay field takes digits only and 0 to 99.
  auto* delay = page->Get<QLineEdit>(kStartDelay);
  delay->selectAll();
  // The "x" is dropped as it is typed and only the digit arrives.
  QTest::keyClicks(delay, "x7");
  EXPECT_EQ(delay->text(), "7");
  // setText bypasses the filter on typed keys, which lets a value above 99 into the field. The
  // message is expected when the next control is clicked, and that control's own change must still
  // reach the settings.
  delay->setText("120");
  SeenBox delayRange;
  CloseNextMessageBox(delayRange);
  QTest::mouseClick(page->Get<QCheckBox>(kForceFull), Qt::LeftButton);
  EXPECT_EQ(delayRange.text, "Please enter an integer between 0 and 99.");
  EXPECT_TRUE(settings.backup.m_bForceFull);
  SeenBox again;
  // The field still holds the wrong value, so leaving the page brings up the message once more,
  // and this box needs its own closing.
  CloseNextMessageBox(again);
  EXPECT_FALSE(page->OnKillActive());  // leaving the page is refused while it is wrong
  EXPECT_EQ(again.text, "Please enter an integer between 0 and 99.");
}

}  // namespace
