// Connect... and Disconnect... over the real drive table and settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "modal.h"
#include "platform/drive_table.h"
#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"
#include "ui/drive_map_dialogs.h"

namespace {

using namespace vb;
using namespace vbtest;

// Arms a handler for the next ConnectDialog, so it has to be called before the ConnectDrive that
// opens the dialog. The lambda holds copies of the letter and the folder, because it runs after
// this function has returned.
void ConnectWith(const QString& letter, const std::string& folder) {
  OnNextModalOf<ui::ConnectDialog>([letter, folder](ui::ConnectDialog* dialog) {
    auto* letters = dialog->Get<QComboBox>(res::kMapLetter);
    // The text must match a whole entry, such as "M:". Without a match findText answers -1, which
    // leaves the box with nothing chosen.
    letters->setCurrentIndex(letters->findText(letter));
    QTest::keyClicks(dialog->Get<QLineEdit>(res::kMapFolder), QString::fromStdString(folder));
    QTest::mouseClick(dialog->Get<QPushButton>(res::kIdOk), Qt::LeftButton);
  });
}

TEST(DriveMapping, ConnectAndDisconnectChangeTheDriveTable) {
  TempDir temp;
  // The settings path lies inside temp, which is declared first and so is removed last.
  ScopedEnv config("VELTBACK_CONFIG", temp / "VeltBack.conf");
  ScopedEnv table("VELTBACK_DRIVES", std::nullopt);
  ScopedEnv home("HOME", temp.path());
  MakeDirs(temp / "share");
  // Asks for the letters while no table is set by the environment, and fails here rather than
  // calling back() on an empty vector.
  const std::vector<char> free = FreeDriveLetters();
  ASSERT_FALSE(free.empty());
  const char letter = free.back();
  const QString name = QStringLiteral("%1:").arg(letter);
  QWidget owner;

  ConnectWith(name, temp / "share");
  ui::MapOutcome outcome = ui::ConnectDrive(&owner, ui::SystemDriveMapper());
  EXPECT_EQ(outcome.error, 0) << outcome.message;
  EXPECT_EQ(DriveRoot(letter), temp / "share");
  EXPECT_TRUE(ui::NetworkErrorText(outcome).isEmpty());

  // The free letters are asked for again, since the first connection has taken one. The folder is
  // never created under temp, which is what the refusal rests on.
  ConnectWith(QStringLiteral("%1:").arg(FreeDriveLetters().front()), temp / "missing");
  outcome = ui::ConnectDrive(&owner, ui::SystemDriveMapper());
  EXPECT_EQ(ui::NetworkErrorText(outcome), "The folder does not exist.");

  OnNextModalOf<ui::DisconnectDialog>([name](ui::DisconnectDialog* dialog) {
    auto* list = dialog->Get<QListWidget>(res::kMappedList);
    // A list entry starts with the letter and may go on with more text, so only its start is
    // compared.
    const auto found = list->findItems(name, Qt::MatchStartsWith);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.front());
    QTest::mouseClick(dialog->Get<QPushButton>(res::kIdOk), Qt::LeftButton);
  });
  outcome = ui::DisconnectDrive(&owner, ui::SystemDriveMapper());
  EXPECT_EQ(outcome.error, 0) << outcome.message;
  EXPECT_FALSE(DriveRoot(letter).has_value());
}

TEST(DriveMapping, ATableFromTheEnvironmentCannotBeChanged) {
  TempDir temp;
  ScopedEnv config("VELTBACK_CONFIG", temp / "VeltBack.conf");
  ScopedEnv table("VELTBACK_DRIVES", "C=" + temp.path());
  QWidget owner;
  ConnectWith("M:", temp.path());
  const ui::MapOutcome outcome = ui::ConnectDrive(&owner, ui::SystemDriveMapper());
  EXPECT_EQ(ui::NetworkErrorText(outcome),
            "The drives are set by VELTBACK_DRIVES and cannot be changed here.");
}

}  // namespace
