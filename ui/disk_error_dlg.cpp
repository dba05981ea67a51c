#include "ui/disk_error_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "res/resource_ids.h"
#include "ui/framework/message_box.h"
#include "ui/framework/thread_call.h"

namespace vb::ui {

using namespace vb::res;

DiskErrorDlg::DiskErrorDlg(const std::string& message, const std::string& retryCaption,
                           const std::string& cancelCaption)
    : TemplateDialog(kDiskError),
      m_strMessage(message),
      m_strRetryCaption(retryCaption),
      m_strCancelCaption(cancelCaption) {
  // No owner, no system menu, above every other window until answered. It blocks no other
  // window: the progress report's Abort stays within reach while a prompt waits.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setWindowModality(Qt::WindowModal);
}

bool DiskErrorDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  Get<QLabel>(kDiskMessage)->setText(QString::fromStdString(m_strMessage));
  if (!m_strRetryCaption.empty())
    Get<QPushButton>(kIdOk)->setText(QString::fromStdString(m_strRetryCaption));
  if (!m_strCancelCaption.empty())
    Get<QPushButton>(kIdCancel)->setText(QString::fromStdString(m_strCancelCaption));
  PlayExclamation();
  return true;
}

int AskDisk(QObject* window, const std::string& message, const std::string& retryCaption,
            const std::string& cancelCaption) {
  int answer = kIdCancel;
  RunOnWindowThread(window, [&] {
    DiskErrorDlg dialog(message, retryCaption, cancelCaption);
    answer = dialog.DoModal() == kIdOk ? kIdOk : kIdCancel;
  });
  return answer;
}

}  // namespace vb::ui
