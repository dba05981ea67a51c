// The options sheet's buttons and run modes.
#include "ui/options_sheet.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "fixtures.h"
#include "res/resource_ids.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;
using res::kIdCancel;  // the dialogs' own, the same numbers as the engine's
using res::kIdOk;

// Builds sheets over one shared settings object and counts what their callbacks do. The callbacks
// capture the fixture, so a sheet must not outlive it; the tests keep theirs in a local variable.
class SheetTest : public testing::Test {
 protected:
  std::unique_ptr<ui::OptionsSheet> Make(const ui::SheetMode& mode) {
    // The save callback copies the job list at the moment of the call, so later changes to the
    // settings leave the earlier entries of `saved` as they were.
    return std::make_unique<ui::OptionsSheet>(
        settings, ui::SystemDrives(), mapper, mode,
        [this] { saved.push_back(settings.backup.m_jobList); }, [this] { ++abouts; });
  }
  void Click(ui::OptionsSheet& sheet, int id) {
    QTest::mouseClick(sheet.button(id), Qt::LeftButton);
  }

  TestDrives drives;
  BackupSettings settings = SettingsWithJobs(3);
  RecordingMapper mapper;
  std::vector<std::vector<std::string>> saved;  // the run's job list at each save
  int abouts = 0;
};

// DoModal blocks until a button ends the sheet, so the checks and clicks are queued first and run
// inside its loop. Items 0 and 2 of three are selected: the saved run holds two jobs while the
// list box keeps three.
TEST_F(SheetTest, StartSavesAndEndsWithTheSelectedJobs) {
  auto sheet = Make({});
  OnNextModal([&](QWidget*) {
    EXPECT_EQ(sheet->windowTitle(), " Velt Cross Backup Utility for Windows 95/NT");
    EXPECT_EQ(sheet->button(kIdOk)->text(), "&Start");
    EXPECT_EQ(sheet->button(kIdCancel)->text(), "&Quit");
    EXPECT_FALSE(sheet->button(kApplyNow)->isEnabled());
    EXPECT_EQ(sheet->tabs()->tabText(0), "Backup");
    EXPECT_EQ(sheet->tabs()->tabText(1), "ZIP Compressor");
    EXPECT_EQ(sheet->tabs()->tabText(2), "Advanced Options");
    QListWidget* list = sheet->backupPage()->jobListBox();
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    Click(*sheet, kIdOk);
  });
  EXPECT_EQ(sheet->DoModal(), kIdOk);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (std::vector<std::string>{"Backup: C: --> D:, ", "Backup: C: --> D:, Set2"}));
  EXPECT_EQ(settings.backup.m_jobListBox.size(), 3u);
}

// Killing all the selected jobs lights up Apply, which proves that a change was pending when Quit
// dropped it.
TEST_F(SheetTest, QuitSavesNothingEvenAfterChanges) {
  auto sheet = Make({});
  OnNextModal([&](QWidget*) {
    sheet->backupPage()->jobListBox()->selectAll();
    sheet->backupPage()->KillJobs();
    EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());
    Click(*sheet, kIdCancel);
  });
  EXPECT_EQ(sheet->DoModal(), kIdCancel);
  EXPECT_TRUE(saved.empty());
}

TEST_F(SheetTest, ApplySavesAndKeepsTheSheetOpen) {
  auto sheet = Make({});
  OnNextModal([&](QWidget*) {
    sheet->backupPage()->jobListBox()->item(1)->setSelected(true);
    sheet->backupPage()->SelectAllJobs();
    // Marks the page as changed explicitly, since a click on a greyed Apply button would do
    // nothing.
    sheet->backupPage()->SetModified(true);
    Click(*sheet, kApplyNow);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_FALSE(sheet->button(kApplyNow)->isEnabled());
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(sheet->backupPage()->Control(kAboutButton), Qt::LeftButton);
    Click(*sheet, kIdCancel);
  });
  EXPECT_EQ(sheet->DoModal(), kIdCancel);
  // Still the one save from Apply: leaving by Cancel added none.
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_EQ(abouts, 1);
}

// The second flag of the mode selects the scheduled settings, where the Cancel button reads OK and
// the Start button is hidden.
TEST_F(SheetTest, ScheduledSettingsCannotStart) {
  auto sheet = Make({false, true});
  OnNextModal([&](QWidget*) {
    EXPECT_EQ(sheet->windowTitle(), "      Scheduled Settings for VeltBack");
    EXPECT_FALSE(sheet->button(kIdOk)->isVisible());
    EXPECT_EQ(sheet->button(kIdCancel)->text(), "&OK");
    QTest::keyClick(sheet.get(), Qt::Key_Return);  // no Start to press
    EXPECT_TRUE(sheet->isVisible());
    Click(*sheet, kIdCancel);
  });
  EXPECT_EQ(sheet->DoModal(), kIdCancel);
  EXPECT_TRUE(saved.empty());
}

TEST_F(SheetTest, WindowMenuOpensTheAboutBox) {
  auto sheet = Make({});
  sheet->Create();
  QAction* about = nullptr;
  // The action is searched by its text, ampersand included, through the menus that are children of
  // the sheet; a changed caption leaves `about` null.
  for (QMenu* menu : sheet->findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (action->text() == "&About VeltBack ...") about = action;
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(sheet->contextMenuPolicy(), Qt::CustomContextMenu);
  about->trigger();
  EXPECT_EQ(abouts, 1);
}

// No modal action is queued here: DoModal has to come back by itself, with the three jobs of the
// fixture in the one save.
TEST_F(SheetTest, AutostartSelectsAndStartsEveryJob) {
  auto sheet = Make({true, false});
  EXPECT_EQ(sheet->DoModal(), kIdOk);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].size(), 3u);
}

}  // namespace
