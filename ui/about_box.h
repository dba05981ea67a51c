#pragma once
// The About box: the program's version and where its log is written.
#include <string>

#include "ui/framework/template_window.h"

namespace vb::ui {

class AboutBox : public TemplateDialog {
 public:
  AboutBox(const std::string& logPath, QWidget* parent);

 protected:
  bool OnInitDialog() override;

 private:
  std::string logPath_;
};

// The version line: "VeltBack Version x.y.z".
QString VersionText();

}  // namespace vb::ui
