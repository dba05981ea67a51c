// The job editor: its drive lists, the live destination label and the path checks.
#include "ui/job_editor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>

#include "fixtures.h"
#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;
using res::kIdCancel;  // the dialogs' own, the same numbers as the engine's
using res::kIdOk;

class JobEditorTest : public testing::Test {
 protected:
  void Open(const std::string* job) {
    editor = std::make_unique<ui::JobEditor>(job, ui::SystemDrives());
    editor->Create();
    editor->show();
  }
  QComboBox* source() { return editor->Get<QComboBox>(kSourceCombo); }
  QComboBox* dest() { return editor->Get<QComboBox>(kDestCombo); }
  QLineEdit* path() { return editor->Get<QLineEdit>(kAddPath); }
  QString label() { return editor->Get<QLabel>(kPathLabel)->text(); }
  std::vector<QString> Entries(QComboBox* combo) {
    std::vector<QString> entries;
    for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i).left(2));
    return entries;
  }
  // Types `keys` into the path field and answers the message boxes it raises.
  std::vector<SeenBox> Type(const QString& keys) {
    BoxCloser closer;
    QTest::keyClicks(path(), keys);
    return closer.boxes;
  }

  TestDrives drives;
  std::unique_ptr<ui::JobEditor> editor;
};

TEST_F(JobEditorTest, ListsTheDrivesAndFollowsTheChoiceInTheLabel) {
  Open(nullptr);
  EXPECT_EQ(editor->windowTitle(), "Add Job");
  // The CD-ROM is a source, never a destination.
  EXPECT_EQ(Entries(source()), (std::vector<QString>{"A:", "C:", "D:", "F:", "N:"}));
  EXPECT_EQ(Entries(dest()), (std::vector<QString>{"A:", "C:", "D:", "N:"}));
  EXPECT_EQ(source()->itemText(0), "A:  FLOPPY");
  EXPECT_EQ(label(), "&Additional Path: A:\\BAK_A\\");
  source()->setCurrentIndex(1);
  EXPECT_EQ(label(), "&Additional Path: A:\\BAK_C\\");
  dest()->setCurrentIndex(2);
  EXPECT_EQ(label(), "&Additional Path: D:\\BAK_C\\");
  QTest::mouseClick(editor->Get<QPushButton>(kJobOk), Qt::LeftButton);
  EXPECT_EQ(editor->result(), kIdOk);
  EXPECT_EQ(editor->source(), "C:");
  EXPECT_EQ(editor->dest(), "D:");
  EXPECT_EQ(editor->addPath(), "");
}

// Each entry of the drive lists names the folder behind its letter as its tool tip.
TEST_F(JobEditorTest, EveryDriveEntryShowsItsFolderAsItsToolTip) {
  TempDir folders;
  for (const char* name : {"stick", "home", "data"}) MakeDirs(folders / name);
  ScopedEnv table("VELTBACK_DRIVES", "A=" + folders / "stick" + ":removable;C=" + folders / "home" +
                                         ";D=" + folders / "data");
  Open(nullptr);
  const std::map<QString, std::string> expected = {
      {"A:", folders / "stick"}, {"C:", folders / "home"}, {"D:", folders / "data"}};
  for (QComboBox* combo : {source(), dest()}) {
    ASSERT_EQ(combo->count(), 3);
    for (int i = 0; i < combo->count(); ++i)
      EXPECT_EQ(combo->itemData(i, Qt::ToolTipRole).toString().toStdString(),
                expected.at(combo->itemText(i).left(2)));
  }
}

TEST_F(JobEditorTest, EditModeTakesTheJobApartByPosition) {
  const std::string job = "Backup: N: --> D:, Old,Files";
  Open(&job);
  EXPECT_EQ(editor->windowTitle(), "Edit Job");
  EXPECT_EQ(source()->currentText().left(2), "N:");
  EXPECT_EQ(dest()->currentText().left(2), "D:");
  EXPECT_EQ(path()->text(), "Old,Files");
  EXPECT_EQ(label(), "&Additional Path: D:\\BAK_N\\");
  // Drives that are gone: the first entries; a line without a comma: no path.
  const std::string gone = "Backup: Q: --> R:";
  Open(&gone);
  EXPECT_EQ(source()->currentIndex(), 0);
  EXPECT_EQ(dest()->currentIndex(), 0);
  EXPECT_EQ(path()->text(), "");
  QTest::mouseClick(editor->Get<QPushButton>(kJobCancel), Qt::LeftButton);
  EXPECT_EQ(editor->result(), kIdCancel);
}

TEST_F(JobEditorTest, PathMessagesCorrectTheFieldAtOnce) {
  Open(nullptr);
  EXPECT_EQ(path()->maxLength(), 240);
  std::vector<SeenBox> boxes = Type("\\x");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ui::LeadingBackslashMessage());
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(path()->text(), "x");

  boxes = Type("a:b");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ui::InvalidCharacterMessage());
  EXPECT_EQ(path()->text(), "xab");

  // Pasted text with several refused characters: one message for each, each one removed.
  path()->clear();
  {
    BoxCloser closer;
    path()->insert("p*q?r|s");
    EXPECT_EQ(closer.boxes.size(), 3u);
  }
  EXPECT_EQ(path()->text(), "pqrs");

  path()->clear();
  EXPECT_TRUE(Type("projects\\2024 [x] ~$%").empty());
  {
    BoxCloser closer;
    path()->insert(" Données");  // typed keys are ASCII only; the field takes any text
    EXPECT_TRUE(closer.boxes.empty());
  }
  EXPECT_EQ(path()->text(), "projects\\2024 [x] ~$% Données");
}

TEST_F(JobEditorTest, RefusesDotFoldersThatWouldLeaveTheDestination) {
  Open(nullptr);
  std::vector<SeenBox> boxes = Type("..\\etc");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ui::DotFolderMessage());
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(path()->text(), "etc");

  path()->clear();
  EXPECT_TRUE(Type(".config\\a.b\\...").empty());  // names that merely hold dots are names
  EXPECT_EQ(path()->text(), ".config\\a.b\\...");

  BoxCloser closer;
  path()->setText("Daily/./x");
  EXPECT_EQ(path()->text(), "Daily/x");
  ASSERT_EQ(closer.boxes.size(), 1u);

  // A last name of ".." is judged at OK: the dialog stays open.
  path()->setText("Daily\\..");
  EXPECT_EQ(closer.boxes.size(), 1u);
  QTest::mouseClick(editor->Get<QPushButton>(kJobOk), Qt::LeftButton);
  ASSERT_EQ(closer.boxes.size(), 2u);
  EXPECT_EQ(closer.boxes[1].text, ui::DotFolderMessage());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(path()->text(), "Daily\\");
  QTest::mouseClick(editor->Get<QPushButton>(kJobOk), Qt::LeftButton);
  EXPECT_EQ(editor->result(), kIdOk);
  EXPECT_EQ(editor->addPath(), "Daily\\");
}

}  // namespace
