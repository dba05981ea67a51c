/*
 * Edits one job as two drive letters and an additional path. OnInitDialog fills the combo boxes
 * and selects what an existing job line names. The constructor connects the path field to
 * ValidateAddPath, which saves the text into addPath_, judges it there and removes what is
 * refused. OnOK judges the whole path once more and only then sets source_ and dest_.
 */
#include "ui/job_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "engine/backup_job.h"
#include "engine/drive_list.h"
#include "res/resource_ids.h"
#include "ui/framework/message_box.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

namespace {

constexpr int kMaxPath = 240;

// Separators and dots pass here, because their place in the path decides; ValidateAddPath and
// RefuseDotFolder judge them. Characters above 127 pass as well.
bool RefusedCharacter(char16_t c) {
  if (c < 32) return true;
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '=':
    case '>':
    case '?':
    case '|':
    case '^':
      return true;
    default:
      return false;
  }
}

// Fills a combo box with the drives of a request and selects its first entry.
bool FillDriveCombo(QComboBox* combo, DriveSource& drives, unsigned request) {
  // Filling can change the current index and so run UpdatePathLabel midway; with an empty box that
  // keeps the old letter.
  combo->clear();
  std::vector<std::string> entries;
  // The entries received are shown whatever the result, which only informs the caller.
  const bool ok = drives.List(request, entries);
  for (const std::string& e : entries) {
    combo->addItem(QString::fromStdString(e));
    // So that "D:" is no riddle: the folder behind the letter shows when the entry is pointed at.
    if (!e.empty())
      if (const std::string folder = drives.FolderOf(e[0]); !folder.empty())
        combo->setItemData(combo->count() - 1, QString::fromStdString(folder), Qt::ToolTipRole);
  }
  combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  return ok;
}

// Selects the last entry whose first character is `letter`; the selection stays when none is.
void SelectDrive(QComboBox* combo, QChar letter) {
  // The comparison is case-sensitive: the letter 'c' does not match an entry "C:".
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).startsWith(letter)) combo->setCurrentIndex(i);
}

// A null character means that no drive is selected; callers test for it.
QChar FirstCharacter(const QComboBox* combo) {
  const QString text = combo->currentText();
  return text.isEmpty() ? QChar() : text[0];
}

}  // namespace

QString LeadingBackslashMessage() {
  return QStringLiteral("\nThe additional path name cannot start with '\\' !\n");
}

QString InvalidCharacterMessage() {
  return QStringLiteral(
      "Invalid path name character !\nValid characters are:\nall letters, digits and the space, "
      "\n'_', '$', '%', ''', '-', '@', '`',\n'~', '!', '(', ')', '{', '}',\n'+', '&', '#', ',', "
      "';', '[', '['\nand any character whose ASCII code is > 127.");
}

QString DotFolderMessage() {
  return QStringLiteral("\nThe additional path name cannot hold a '.' or '..' folder !\n");
}

// The job text and the drives are borrowed, not copied, and OnInitDialog reads them, so both must
// live until Create has run.
JobEditor::JobEditor(const std::string* jobText, DriveSource& drives, QWidget* parent)
    : TemplateDialog(kJobEditor, parent), jobText_(jobText), drives_(drives) {
  auto* source = Get<QComboBox>(kSourceCombo);
  auto* dest = Get<QComboBox>(kDestCombo);
  connect(source, &QComboBox::currentIndexChanged, this, [this] { UpdatePathLabel(); });
  connect(dest, &QComboBox::currentIndexChanged, this, [this] { UpdatePathLabel(); });
  connect(Get<QLineEdit>(kAddPath), &QLineEdit::textChanged, this, [this] { ValidateAddPath(); });
}

// Only the path is exchanged; the combo boxes are read directly where their letters are needed.
void JobEditor::DoDataExchange(DataExchange& dx) { dx.Text(kAddPath, addPath_, kMaxPath); }

bool JobEditor::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  EnableToolTips(this);
  auto* source = Get<QComboBox>(kSourceCombo);
  auto* dest = Get<QComboBox>(kDestCombo);
  // Without source drives the rest of the setup is skipped, whereas a failure to list the
  // destinations below does not stop it.
  if (!FillDriveCombo(source, drives_, kSourceDrivesRequest)) return false;
  FillDriveCombo(dest, drives_, kDestinationDrivesRequest);
  source->setCurrentIndex(source->count() > 0 ? 0 : -1);
  dest->setCurrentIndex(dest->count() > 0 ? 0 : -1);
  if (jobText_ && !jobText_->empty()) {
    SelectDrive(source, QChar(JobSourceLetter(*jobText_)));
    SelectDrive(dest, QChar(JobDestinationLetter(*jobText_)));
    // A job line without a comma has no additional path, so addPath_ stays empty.
    if (jobText_->find(',') != std::string::npos) {
      addPath_ = JobAdditionalPath(*jobText_);
      UpdateData(false);
    }
  } else {
    setWindowTitle(QStringLiteral("Add Job"));
  }
  UpdatePathLabel();
  return true;
}

// Overwrites two letters inside the label's own text: the destination two places after the first
// colon, the source right after the first underscore. With E and C, a text "To: D:\_A" becomes
// "To: E:\_C". The length does not change, so the next call finds the same places.
void JobEditor::UpdatePathLabel() {
  auto* label = Get<QLabel>(kPathLabel);
  const QChar source = FirstCharacter(Get<QComboBox>(kSourceCombo)).toUpper();
  const QChar dest = FirstCharacter(Get<QComboBox>(kDestCombo)).toUpper();
  QString text = label->text();
  const qsizetype colon = text.indexOf(':');
  // A text too short or a missing drive leaves the old letter standing.
  if (colon >= 0 && colon + 2 < text.size() && !dest.isNull()) text[colon + 2] = dest;
  const qsizetype underscore = text.indexOf('_');
  if (underscore >= 0 && underscore + 1 < text.size() && !source.isNull())
    text[underscore + 1] = source;
  label->setText(text);
}

// A '.' or '..' folder would lead the job outside its destination root. While the user types,
// only folder names already ended by a separator are judged (".config" begins like "."); at OK
// the last name is judged too. The offending name and its separator are removed.
bool JobEditor::RefuseDotFolder(bool wholePath) {
  // Positions found in addPath_ serve as selections in the field, so the field must have been
  // saved just before.
  const QString path = QString::fromStdString(addPath_);
  qsizetype start = 0;
  // Lets the empty name after a closing separator have its turn too; it is never refused.
  while (start <= path.size()) {
    qsizetype end = start;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    const bool ended = end < path.size();
    const QString name = path.mid(start, end - start);
    if ((ended || wholePath) && (name == "." || name == "..")) {
      MessageBox(this, DotFolderMessage(), QStringLiteral("Error"), BoxIcon::Stop);
      auto* edit = Get<QLineEdit>(kAddPath);
      // In "a\..\b" the name starts at 2 and ends at 4, so three characters go and "a\b" remains.
      edit->setSelection(static_cast<int>(start), static_cast<int>(end - start + (ended ? 1 : 0)));
      // Deleting emits textChanged, so ValidateAddPath runs again before this returns; it stores
      // the shortened path and catches a further dot folder.
      edit->del();
      return true;
    }
    start = end + 1;
  }
  return false;
}

void JobEditor::ValidateAddPath() {
  UpdateData(true);
  auto* edit = Get<QLineEdit>(kAddPath);
  const QString path = QString::fromStdString(addPath_);
  if (path.startsWith('\\')) {
    MessageBox(this, LeadingBackslashMessage(), QStringLiteral("Error"), BoxIcon::Stop);
    // A leading backslash costs the whole path, not just that character.
    addPath_.clear();
    edit->clear();
  } else {
    qsizetype refused = -1;
    // Only the first refused character is removed here; deleting it starts a nested run for the
    // next. A pasted "a*b?" becomes "ab?" and then "ab", with a message each time.
    for (qsizetype i = 0; i < path.size() && refused < 0; ++i)
      if (RefusedCharacter(path[i].unicode())) refused = i;
    if (refused >= 0) {
      MessageBox(this, InvalidCharacterMessage(), QStringLiteral("Error"), BoxIcon::Stop);
      edit->setSelection(static_cast<int>(refused), 1);
      edit->del();
    } else if (!RefuseDotFolder(false)) {
      // Nothing was refused, so the field is not rewritten, which could move the cursor while the
      // user types.
      return;
    }
  }
  UpdateData(false);
}

// Replaces the base class's dispatch, so ids other than these two do nothing.
void JobEditor::OnCommand(int id) {
  if (id == kJobOk) OnOK();
  if (id == kJobCancel) OnCancel();
}

void JobEditor::OnOK() {
  // Brings addPath_ up to date for the folder check; the result is not needed, as
  // TemplateDialog::OnOK validates again before closing.
  UpdateData(true);
  const QChar source = FirstCharacter(Get<QComboBox>(kSourceCombo));
  const QChar dest = FirstCharacter(Get<QComboBox>(kDestCombo));
  if (source.isNull() || dest.isNull()) {  // no drive to choose from: nothing to confirm
    PlayExclamation();
    return;
  }
  // The dialog stays open after a removal, so the user sees the changed path before confirming it.
  if (RefuseDotFolder(true)) return;
  // Keeps the letter in the case the entry has, while the label shows it in upper case.
  source_ = QString(source).toStdString() + ":";
  dest_ = QString(dest).toStdString() + ":";
  TemplateDialog::OnOK();
}

}  // namespace vb::ui
