// The ZIP Compressor and Advanced Options pages, and the tool tips they switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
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

namespace {

// Whether the edit shows all of its text: the text's width within the room inside the frame and
// the margins, as QLineEdit lays it out.
bool ShowsAllOfItsText(QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->contentsRect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                         .marginsRemoved(edit->textMargins());
  // QLineEdit keeps a margin of 2 pixels on either side of the text inside that room.
  return edit->fontMetrics().horizontalAdvance(edit->text()) + 2 * 2 <= room.width();
}

// Each editable field of each page, typed into as a user types: the page is modified and Apply
// lights up, and the field shows what was typed (every value it accepts fits).
TEST_F(SheetPages, TypingIntoAnyFieldEnablesApplyAndShowsWhatWasTyped) {
  settings.zip.m_bUseTmpPath = true;  // the temporary folder's field takes text only then
  BoxCloser boxes;  // a refusal would be a message box: none may come
  Open();
  struct Field {
    int page;
    int id;
    QString typed;
  };
  const Field fields[] = {
      {0, kMaxCounter, "365"}, {0, kStartDelay, "99"},  {1, kTmpPath, "/var/tmp/x"},
      {2, kExcludeDirs, ";Cache"}, {2, kIncludeFiles, "*.doc"}, {2, kExcludeFiles, "*.bak"},
  };
  // Every edit of every page that takes text is in the table.
  int editable = 0;
  for (int page = 0; page < sheet->tabs()->count(); ++page)
    for (QLineEdit* edit : sheet->tabs()->widget(page)->findChildren<QLineEdit*>())
      editable += edit->isEnabled() && !edit->isReadOnly();
  EXPECT_EQ(editable, static_cast<int>(std::size(fields)));
  for (const Field& f : fields) {
    SCOPED_TRACE(f.id);
    sheet->tabs()->setCurrentIndex(f.page);
    QTest::mouseClick(sheet->button(kApplyNow), Qt::LeftButton);  // stores; Apply goes grey
    ASSERT_FALSE(sheet->button(kApplyNow)->isEnabled());
    QWidget* control = f.page == 0   ? sheet->backupPage()->Control(f.id)
                       : f.page == 1 ? sheet->zipPage()->Control(f.id)
                                     : sheet->advancedPage()->Control(f.id);
    auto* edit = qobject_cast<QLineEdit*>(control);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, f.typed);
    EXPECT_TRUE(sheet->button(kApplyNow)->isEnabled());
    if (f.id == kStartDelay || f.id == kMaxCounter) {
      EXPECT_EQ(edit->text(), f.typed);
    }
    EXPECT_TRUE(ShowsAllOfItsText(edit)) << edit->text().toStdString() << " in " << edit->width();
  }
  // A third digit of the delay never shows: the page takes 0 to 99.
  sheet->tabs()->setCurrentIndex(0);
  auto* delay = static_cast<QLineEdit*>(sheet->backupPage()->Control(kStartDelay));
  delay->setFocus();
  delay->selectAll();
  QTest::keyClicks(delay, "999");
  EXPECT_EQ(delay->text(), "99");
  EXPECT_TRUE(ShowsAllOfItsText(delay));
  QTest::mouseClick(sheet->button(kApplyNow), Qt::LeftButton);
  EXPECT_EQ(settings.backup.m_nStartDelay, 99);
  for (const SeenBox& box : boxes.boxes) ADD_FAILURE() << box.text.toStdString();
}

}  // namespace

namespace {

// The scheduled settings say when the scheduled run next happens, where Start would stand, and
// name where the schedule lives as the line's tip; the interactive sheet has no such line.
TEST(ScheduledSheet, ShowsWhenTheScheduledRunNextHappens) {
  TestDrives drives;
  BackupSettings settings = SettingsWithJobs(1);
  RecordingMapper mapper;
  ui::SheetMode mode;
  mode.m_bScheduledSettings = true;
  mode.nextRun = "Next scheduled run: Fri 2027-01-01 08:00:00 UTC";
  mode.nextRunSource = "systemd timer sage-Velt-Cross-Backup-Utility-1a2b3c4d.timer";
  ui::OptionsSheet sheet(settings, ui::SystemDrives(), mapper, mode, [] {}, nullptr);
  sheet.Create();
  sheet.show();
  QLabel* line = sheet.nextRunLabel();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text().toStdString(), mode.nextRun);
  EXPECT_EQ(line->toolTip().toStdString(), mode.nextRunSource);
  // It lies in the sheet, left of the buttons, and shows its whole text.
  EXPECT_TRUE(sheet.rect().contains(line->geometry()));
  EXPECT_LT(line->geometry().right(), sheet.button(kIdCancel)->geometry().left());
  EXPECT_LE(line->heightForWidth(line->width()), line->height());
  sheet.grab().save(ScreenshotPath("sheet-scheduled-settings"));

  ui::OptionsSheet interactive(settings, ui::SystemDrives(), mapper, ui::SheetMode{}, [] {}, nullptr);
  interactive.Create();
  EXPECT_EQ(interactive.nextRunLabel(), nullptr);
}

}  // namespace
