#include "ui/backup_page.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "app/start_command.h"
#include "engine/backup_job.h"
#include "engine/drive_list.h"
#include "engine/scan_drives.h"
#include "res/resource_ids.h"
#include "ui/restore_dlg.h"
#include "ui/framework/message_box.h"
#include "ui/framework/tool_tips.h"
#include "ui/job_editor.h"

namespace vb::ui {

using namespace vb::res;

BackupPage::BackupPage(BackupPageSettings& settings, DriveSource& drives)
    : PropertyPage(kBackupPage), settings_(settings), drives_(drives) {
  QListWidget* list = jobListBox();
  list->installEventFilter(this);
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { EditJob(); });
  // The anchor of an extended selection: where it was last started without Shift.
  connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier)) anchor_ = row;
  });
  for (int id : {kMaxCounter, kStartDelay})
    connect(Get<QLineEdit>(id), &QLineEdit::textEdited, this, [this] {
      SetModified(true);
      UpdateData(true);
    });
  // The delay takes 0 to 99: a third digit can never be typed, so the narrow field always shows
  // all of what it holds. (A validator, not a length limit, which would cut a stored value as it
  // is shown; the data exchange refuses such a value.)
  auto* delay = Get<QLineEdit>(kStartDelay);
  delay->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), delay));
}

QListWidget* BackupPage::jobListBox() const { return Get<QListWidget>(kJobList); }

bool BackupPage::OnInitDialog() {
  EnableToolTips(this);
  PropertyPage::OnInitDialog();
  for (const std::string& job : settings_.m_jobList)
    jobListBox()->addItem(QString::fromStdString(job));
  SyncJobLines();
  if (jobListBox()->count() == 0) ScanDrives();
  return true;
}

void BackupPage::DoDataExchange(DataExchange& dx) {
  dx.Text(kCounter, settings_.m_strCounter, 3);
  dx.Check(kForceFull, settings_.m_bForceFull);
  dx.UInt(kMaxCounter, settings_.m_nMaxCounter, 1, 365);
  dx.Int(kStartDelay, settings_.m_nStartDelay, 0, 99);
}

void BackupPage::OnCommand(int id) {
  switch (id) {
    case kEditJob:
      EditJob();
      break;
    case kAddJob:
      AddJob();
      break;
    case kKillJobs:
      KillJobs();
      break;
    case kScanDrives:
      // The scan replaces the whole list: a list the user has built is not lost by a slip.
      if (const int jobs = jobListBox()->count();
          jobs > 0 && !AskYesNo(this,
                                QStringLiteral("Replace the %1 %2 in the list?")
                                    .arg(jobs)
                                    .arg(jobs == 1 ? QStringLiteral("job") : QStringLiteral("jobs")),
                                AppCaption()))
        break;
      ScanDrives();
      break;
    case kSelectAll:
      SelectAllJobs();
      break;
    case kForceFull:
      SetModified(true);
      UpdateData(true);
      break;
    case kAboutButton:
      if (about_) about_();
      break;
    case kRestoreButton: {
      std::vector<std::string> jobs;
      for (int i = 0; i < jobListBox()->count(); ++i) jobs.push_back(jobListBox()->item(i)->text().toStdString());
      ShowRestoreDialog(this, jobs, jobListBox()->currentRow());
      break;
    }
  }
}

bool BackupPage::eventFilter(QObject* watched, QEvent* event) {
  // The job list gaining the focus selects the line that has the caret.
  if (watched == jobListBox() && event->type() == QEvent::FocusIn) {
    if (QListWidgetItem* item = jobListBox()->currentItem()) item->setSelected(true);
  }
  return PropertyPage::eventFilter(watched, event);
}

void BackupPage::SyncJobLines() {
  QListWidget* list = jobListBox();
  settings_.m_jobListBox.clear();
  settings_.m_jobSelected.clear();
  for (int i = 0; i < list->count(); ++i) {
    settings_.m_jobListBox.push_back(list->item(i)->text().toStdString());
    settings_.m_jobSelected.push_back(list->item(i)->isSelected());
  }
}

std::vector<int> BackupPage::SelectedLines(size_t limit) const {
  std::vector<int> lines;
  QListWidget* list = jobListBox();
  for (int i = 0; i < list->count() && lines.size() < limit; ++i)
    if (list->item(i)->isSelected()) lines.push_back(i);
  return lines;
}

// Selecting a line of the list adds it to the selection and moves the caret and the anchor to
// it, so Edit Job and Kill Job(s) afterwards start from the line the user sees selected.
void BackupPage::SelectLine(int index) {
  QListWidget* list = jobListBox();
  if (index < 0 || index >= list->count()) index = list->currentRow();
  if (index < 0 || index >= list->count()) return;
  list->setCurrentRow(index, QItemSelectionModel::Select);
}

void BackupPage::SelectAllJobs() { jobListBox()->selectAll(); }

void BackupPage::OnOK() {
  SyncJobLines();
  CollectSelectedJobs(settings_);
  PropertyPage::OnOK();
}

void BackupPage::EditJob() {
  QListWidget* list = jobListBox();
  if (SelectedLines(2).size() != 1) {
    MessageBox(this, QStringLiteral("Cannot Edit multiple selection"), QStringLiteral("Error"),
               BoxIcon::None);
    return;
  }
  const int caret = list->currentRow() >= 0 ? list->currentRow() : SelectedLines(1).front();
  const std::string text = list->item(caret)->text().toStdString();
  JobEditor editor(&text, drives_);
  if (editor.DoModal() == kIdOk) {
    delete list->takeItem(caret);
    list->insertItem(caret, QString::fromStdString(
                                FormatBackupJob(editor.source(), editor.dest(), editor.addPath())));
    SelectLine(caret);
    SyncJobLines();
    SetModified(true);
  }
  UpdateData(true);
}

void BackupPage::AddJob() {
  QListWidget* list = jobListBox();
  const int remembered = list->currentRow();
  JobEditor editor(nullptr, drives_);
  if (editor.DoModal() == kIdOk) {
    list->addItem(
        QString::fromStdString(FormatBackupJob(editor.source(), editor.dest(), editor.addPath())));
    SelectLine(remembered);
    SyncJobLines();
    SetModified(true);
  }
  UpdateData(false);
}

void BackupPage::KillJobs() {
  QListWidget* list = jobListBox();
  const std::vector<int> lines = SelectedLines(kMaxRunJobs);
  if (lines.empty()) {
    PlayExclamation();
    return;
  }
  const int anchor = anchor_;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) delete list->takeItem(*it);
  if (list->count() > 0) SelectLine(std::min(std::max(anchor, 0), list->count() - 1));
  SyncJobLines();
  SetModified(true);
}

void BackupPage::ScanDrives() {
  QListWidget* list = jobListBox();
  list->clear();
  std::vector<std::string> drives;
  drives_.List(kScanDrivesRequest, drives);
  for (const std::string& job : PairDrivesIntoJobs(drives))
    list->addItem(QString::fromStdString(job));
  SelectLine(0);
  SyncJobLines();
  SetModified(true);
}

}  // namespace vb::ui
