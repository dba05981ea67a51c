#pragma once
// The Restore dialog: a job's backup tree as a tree of folders, the selected folder's files
// with size and date, where to restore to and when to overwrite, and the restore's progress
// with Abort. The restore itself is veltback --restore, run on a thread of its own.
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/framework/template_window.h"

class QTreeWidgetItem;

namespace vb::ui {

class RestoreDialog : public TemplateDialog {
 public:
  // The jobs' texts; `selected` is the one shown first.
  RestoreDialog(std::vector<std::string> jobs, int selected, QWidget* parent = nullptr);
  ~RestoreDialog() override;

  // Whether a restore is running; the exit code of the last one (-1 before the first).
  bool Running() const { return running_; }
  int LastResult() const { return lastResult_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnCancel() override;

 private:
  void FillTree();
  void ShowFiles(QTreeWidgetItem* folder);
  void StartRestore();
  void Poll();
  void Finished();
  void UpdateEnabling();

  std::vector<std::string> jobs_;
  int selected_;
  QTimer timer_;
  std::thread worker_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> done_{false};
  bool running_ = false;
  int lastResult_ = -1;
  std::mutex mutex_;  // guards what the worker hands over
  uint64_t files_ = 0, bytes_ = 0;
  std::string folder_, output_;
  int result_ = 0;
};

// Opens the dialog modally over the owner.
void ShowRestoreDialog(QWidget* owner, const std::vector<std::string>& jobs, int selected);

}  // namespace vb::ui
