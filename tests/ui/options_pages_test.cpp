// The ZIP Compressor and Advanced Options pages, and the tool tips they switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include "fixtures.h"
#include "res/resource_ids.h"
#include "ui/drive_map_dialogs.h"
#include "ui/framework/tool_tips.h"
#include "ui/options_sheet.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;
using res::kIdCancel;  // the dialogs' own, the same numbers as the engine's
using res::kIdOk;

class SheetPages : public testing::Test {
 protected:
  void Open() {
    sheet = std::make_unique<ui::OptionsSheet>(
        settings, ui::SystemDrives(), mapper, ui::SheetMode{}, [this] { ++saves; }, nullptr);
    ui::SetToolTipSwitch(&settings.flags.g_bEnableToolTips);
    sheet->Create();
    sheet->show();
  }
  void TearDown() override { ui::SetToolTipSwitch(nullptr); }
  QWidget* ZipControl(int id) { return sheet->zipPage()->Control(id); }
  QWidget* AdvControl(int id) { return sheet->advancedPage()->Control(id); }
  // What a user hovering over the control sees.
  QString TipOf(QWidget* control) {
    QToolTip::hideText();  // the tip fades out; wait until it is gone
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) << "tip stays";
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(control, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  TestDrives drives;
  BackupSettings settings = SettingsWithJobs(2);
  RecordingMapper mapper;
  std::unique_ptr<ui::OptionsSheet> sheet;
  int saves = 0;
};

TEST_F(SheetPages, ZipPageGreysEverythingButCopyOnlyInCopyMode) {
  settings.zip.m_bCopyOnly = true;
  settings.zip.m_bUseTmpPath = true;
  settings.zip.m_strTmpPath = "/var/tmp/vb";
  Open();
  sheet->tabs()->setCurrentIndex(1);
  EXPECT_TRUE(ZipControl(kCopyOnly)->isEnabled());
  for (int id : {kUpdate, kFreshen, kHiddenSystem, kUseTmpPath, kTmpPath, kLevelSlider})
    EXPECT_FALSE(ZipControl(id)->isEnabled()) << id;

  QTest::mouseClick(ZipControl(kCopyOnly), Qt::LeftButton);
  EXPECT_FALSE(settings.zip.m_bCopyOnly);
  for (int id : {kUpdate, kFreshen, kHiddenSystem, kUseTmpPath, kTmpPath, kLevelSlider})
    EXPECT_TRUE(ZipControl(id)->isEnabled()) << id;
  EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());

  // The path field follows its check box and keeps its text.
  QTest::mouseClick(ZipControl(kUseTmpPath), Qt::LeftButton);
  EXPECT_FALSE(settings.zip.m_bUseTmpPath);
  EXPECT_FALSE(ZipControl(kTmpPath)->isEnabled());
  EXPECT_EQ(static_cast<QLineEdit*>(ZipControl(kTmpPath))->text(), "/var/tmp/vb");
  QTest::mouseClick(ZipControl(kUseTmpPath), Qt::LeftButton);
  EXPECT_TRUE(ZipControl(kTmpPath)->isEnabled());
  EXPECT_EQ(settings.zip.m_strTmpPath, "/var/tmp/vb");

  // Freshen clears Update.
  QTest::mouseClick(ZipControl(kFreshen), Qt::LeftButton);
  EXPECT_TRUE(settings.zip.m_bFreshen);
  EXPECT_FALSE(settings.zip.m_bUpdate);
}

TEST_F(SheetPages, VerifyArchivesBoxSetsTheSettingAndExplainsItself) {
  Open();
  sheet->tabs()->setCurrentIndex(1);
  auto* box = static_cast<QCheckBox*>(ZipControl(kVerifyArchives));
  EXPECT_EQ(box->text(), "&Verify archives after writing");
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(settings.zip.m_bVerifyArchives);
  EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());
  EXPECT_NE(TipOf(box).toStdString().find("Read each new archive back"), std::string::npos);
  // Copies are not archives: the box greys with the others.
  QTest::mouseClick(ZipControl(kCopyOnly), Qt::LeftButton);
  EXPECT_FALSE(box->isEnabled());
}

TEST_F(SheetPages, SliderMovesTheLevelAndStartSavesItWithoutLeavingThePage) {
  Open();
  sheet->tabs()->setCurrentIndex(1);
  auto* slider = static_cast<QSlider*>(ZipControl(kLevelSlider));
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 9);
  EXPECT_EQ(slider->tickInterval(), 1);
  EXPECT_EQ(slider->value(), 6);
  EXPECT_FALSE(sheet->button(kApplyNow)->isEnabled());
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(settings.zip.m_nLevel, 8);
  EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(settings.zip.m_nLevel, 0);
  QTest::mouseClick(sheet->button(kIdOk), Qt::LeftButton);
  EXPECT_EQ(sheet->result(), kIdOk);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(settings.zip.m_nLevel, 0);
}

TEST_F(SheetPages, ToolTipSwitchTakesEffectOnEveryPageAtOnce) {
  Open();
  QWidget* selectAll = sheet->backupPage()->Control(kSelectAll);
  EXPECT_EQ(TipOf(selectAll), "Select all Jobs into the list.");
  EXPECT_EQ(TipOf(sheet->button(kIdOk)), "Start the backup for the currently selected Jobs.");
  EXPECT_EQ(TipOf(sheet->tabs()->tabBar()), "Select the  Backup, Zip or Advanced options.");
  EXPECT_EQ(TipOf(ZipControl(kCopyOnly)), "");  // no string for the copy-only box

  sheet->tabs()->setCurrentIndex(2);
  QTest::mouseClick(AdvControl(kEnableToolTips), Qt::LeftButton);
  EXPECT_FALSE(settings.flags.g_bEnableToolTips);
  EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());
  EXPECT_EQ(saves, 0);  // in force before anything is saved
  EXPECT_EQ(TipOf(AdvControl(kConnect)), "");
  sheet->tabs()->setCurrentIndex(0);
  EXPECT_EQ(TipOf(selectAll), "");
  EXPECT_EQ(TipOf(sheet->button(kIdOk)), "");

  sheet->tabs()->setCurrentIndex(2);
  QTest::mouseClick(AdvControl(kEnableToolTips), Qt::LeftButton);
  EXPECT_EQ(TipOf(AdvControl(kConnect)), "Map a drive letter to a network connection.");
}

TEST_F(SheetPages, AdvancedPageEditsTheFiltersAndFlags) {
  Open();
  sheet->tabs()->setCurrentIndex(2);
  auto* dirs = static_cast<QLineEdit*>(AdvControl(kExcludeDirs));
  EXPECT_EQ(dirs->text(), "Debug;Release;Recycled;Tmp");
  for (int id : {kExcludeDirs, kIncludeFiles, kExcludeFiles})
    EXPECT_EQ(static_cast<QLineEdit*>(AdvControl(id))->maxLength(), 240);
  dirs->setFocus();
  QTest::keyClicks(dirs, ";Cache");
  EXPECT_EQ(settings.advanced.m_strExcludeDirs, "Debug;Release;Recycled;Tmp;Cache");
  QTest::keyClicks(static_cast<QLineEdit*>(AdvControl(kIncludeFiles)), "*.doc");
  EXPECT_EQ(settings.advanced.m_strIncludeFiles, "*.doc");
  QTest::mouseClick(AdvControl(kClearArchive), Qt::LeftButton);
  QTest::mouseClick(AdvControl(kDirListFile), Qt::LeftButton);
  EXPECT_FALSE(settings.flags.g_bClearArchiveAttr);
  EXPECT_FALSE(settings.flags.g_bCreateDirectoryList);
  QTest::mouseClick(sheet->button(kApplyNow), Qt::LeftButton);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(sheet->button(kApplyNow)->isEnabled());
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SheetPages, ConnectAndDisconnectReportWithTheNetworkTexts) {
  Open();
  sheet->tabs()->setCurrentIndex(2);
  // Connect: choose a letter and a folder.
  OnNextModal(
      [](QWidget* w) {
        auto* dialog = dynamic_cast<ui::TemplateDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(w->windowTitle(), "Connect Drive");
        QTest::keyClicks(dialog->Get<QLineEdit>(kMapFolder), "/srv/share");
        QTest::mouseClick(dialog->Get<QPushButton>(kIdOk), Qt::LeftButton);
      },
      sheet.get());
  QTest::mouseClick(AdvControl(kConnect), Qt::LeftButton);
  EXPECT_EQ(mapper.mapped, (std::vector<std::string>{"G=/srv/share"}));

  // A failure with one of the system's codes shows its text under "Network Error".
  mapper.answer = {1222, {}};
  SeenBox box;
  OnNextModal(
      [&box, this](QWidget* w) {
        CloseNextMessageBox(box, w);
        QTest::mouseClick(static_cast<ui::TemplateDialog*>(w)->Get<QPushButton>(kIdOk),
                          Qt::LeftButton);
      },
      sheet.get());
  QTest::mouseClick(AdvControl(kConnect), Qt::LeftButton);
  EXPECT_EQ(box.text, "No network is present.");
  EXPECT_EQ(box.caption, "Network Error");
  EXPECT_EQ(box.icon, QMessageBox::Critical);

  // A failure of our own shows its sentence; Cancel shows nothing.
  EXPECT_EQ(ui::NetworkErrorText({ui::kErrorMapFailed, "The folder does not exist."}),
            "The folder does not exist.");
  EXPECT_EQ(ui::NetworkErrorText({4711, {}}), "Unknown Error Number 4711");
  mapper.mapped.clear();
  OnNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, sheet.get());
  QTest::mouseClick(AdvControl(kDisconnect), Qt::LeftButton);
  EXPECT_TRUE(mapper.unmapped.empty());
  mapper.answer = {};
  OnNextModal(
      [](QWidget* w) {
        QTest::mouseClick(static_cast<ui::TemplateDialog*>(w)->Get<QPushButton>(kIdOk),
                          Qt::LeftButton);
      },
      sheet.get());
  QTest::mouseClick(AdvControl(kDisconnect), Qt::LeftButton);
  EXPECT_EQ(mapper.unmapped, (std::vector<char>{'M'}));
}

}  // namespace
