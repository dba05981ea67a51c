#pragma once
// The Disk Error dialog: a prompt about the destination medium with two buttons whose captions
// fit the question.
#include <QObject>
#include <string>

#include "ui/framework/template_window.h"

namespace vb::ui {

class DiskErrorDlg : public TemplateDialog {
 public:
  // Empty captions keep "OK" and "Cancel".
  DiskErrorDlg(const std::string& message, const std::string& retryCaption,
               const std::string& cancelCaption);

 protected:
  bool OnInitDialog() override;

 private:
  std::string m_strMessage, m_strRetryCaption, m_strCancelCaption;
};

// Runs the dialog modally on the thread of `window` (the worker waits for the answer) and
// returns 1 (OK) or 2 (Cancel).
int AskDisk(QObject* window, const std::string& message, const std::string& retryCaption,
            const std::string& cancelCaption);

}  // namespace vb::ui
