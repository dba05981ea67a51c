/*
 * Lets the user map a free drive letter to a folder or unmap a mapped one, and puts the outcome
 * into words. Each dialog fills its list from the mapper when it opens, makes the change in OnOK
 * and keeps the outcome, which ConnectDrive and DisconnectDrive return once DoModal is over. The
 * dialogs close even when the change fails, so it is up to the caller to report the outcome, for
 * example through ReportNetworkError.
 */
#include "ui/drive_map_dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>

#include "res/resource_ids.h"
#include "ui/framework/message_box.h"

namespace vb::ui {

using namespace vb::res;

QString NetworkErrorText(const MapOutcome& outcome) {
  switch (outcome.error) {
    // An empty text makes ReportNetworkError show no box, so these three outcomes pass silently.
    case 0:
    case kErrorCancelled:
    case kErrorNotConnected:
      return QString();
    case 8:
      return QStringLiteral("There is insufficient memory to start the dialog box.");
    case 86:
      return QStringLiteral("The specified password is invalid.");
    case 1208:
      return QStringLiteral("A network-specific error occurred.");
    case 1222:
      return QStringLiteral("No network is present.");
    default:
      // The mapper's own sentence goes before the bare number; kErrorMapFailed (1200) arrives here
      // because no case above names it.
      if (!outcome.message.empty()) return QString::fromStdString(outcome.message);
      return QStringLiteral("Unknown Error Number %1").arg(outcome.error);
  }
}

void ReportNetworkError(QWidget* owner, const MapOutcome& outcome) {
  const QString text = NetworkErrorText(outcome);
  if (!text.isEmpty()) MessageBox(owner, text, QStringLiteral("Network Error"), BoxIcon::Stop);
}

ConnectDialog::ConnectDialog(DriveMapper& mapper, QWidget* parent)
    : TemplateDialog(kConnectDrive, parent), mapper_(mapper) {}

bool ConnectDialog::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  auto* letters = Get<QComboBox>(kMapLetter);
  for (char letter : mapper_.FreeLetters()) letters->addItem(QStringLiteral("%1:").arg(letter));
  return true;
}

void ConnectDialog::OnCommand(int id) {
  if (id == kMapBrowse) {
    auto* folder = Get<QLineEdit>(kMapFolder);
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Folder"), folder->text());
    // An empty path means the chooser was cancelled, and the folder already entered stays.
    if (!chosen.isEmpty()) folder->setText(chosen);
    return;
  }
  TemplateDialog::OnCommand(id);
}

void ConnectDialog::OnOK() {
  const QString letter = Get<QComboBox>(kMapLetter)->currentText();
  const QString folder = Get<QLineEdit>(kMapFolder)->text().trimmed();
  if (letter.isEmpty()) {
    outcome_ = {kErrorMapFailed, "There is no free drive letter."};
  } else {
    // The entries have the form "E:", so the first character is the letter.
    outcome_ = mapper_.Map(letter[0].toLatin1(), folder.toStdString());
  }
  EndDialog(kIdOk);
}

DisconnectDialog::DisconnectDialog(DriveMapper& mapper, QWidget* parent)
    : TemplateDialog(kDisconnectDrive, parent), mapper_(mapper) {}

bool DisconnectDialog::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  auto* list = Get<QListWidget>(kMappedList);
  for (const auto& [letter, folder] : mapper_.Mapped())
    list->addItem(QStringLiteral("%1:  %2").arg(letter).arg(QString::fromStdString(folder)));
  if (list->count() > 0) list->setCurrentRow(0);
  return true;
}

void DisconnectDialog::OnOK() {
  QListWidgetItem* item = Get<QListWidget>(kMappedList)->currentItem();
  // A line reads like "E:  /folder", so its first character names the mapping; an empty list has
  // no current item and counts as not connected.
  outcome_ = item ? mapper_.Unmap(item->text()[0].toLatin1()) : MapOutcome{kErrorNotConnected, {}};
  EndDialog(kIdOk);
}

MapOutcome ConnectDrive(QWidget* owner, DriveMapper& mapper) {
  ConnectDialog dialog(mapper, owner);
  dialog.DoModal();
  // Unless OnOK has run, this is still the initial kErrorCancelled.
  return dialog.outcome();
}

MapOutcome DisconnectDrive(QWidget* owner, DriveMapper& mapper) {
  DisconnectDialog dialog(mapper, owner);
  dialog.DoModal();
  return dialog.outcome();
}

}  // namespace vb::ui
