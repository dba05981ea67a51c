#pragma once
// The Backup page: the job list and its editing, the counter fields and the autostart delay.
#include <QListWidget>
#include <functional>

#include "engine/backup_settings.h"
#include "ui/drive_source.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

class BackupPage : public PropertyPage {
 public:
  BackupPage(BackupPageSettings& settings, DriveSource& drives);

  // The About button opens the About box through this.
  void SetAboutHandler(std::function<void()> about) { about_ = std::move(about); }

  QListWidget* jobListBox() const;
  void SelectAllJobs();

  // Collects the selected jobs (at most 50) as the run's job list.
  void OnOK() override;

  void EditJob();
  void AddJob();
  void KillJobs();
  void ScanDrives();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<int> SelectedLines(size_t limit) const;
  void SelectLine(int index);
  void SyncJobLines();

  BackupPageSettings& settings_;
  DriveSource& drives_;
  std::function<void()> about_;
  int anchor_ = -1;
};

}  // namespace vb::ui
