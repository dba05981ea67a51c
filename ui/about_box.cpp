/*
 * Builds the dialog from its template and fills the version and log labels when it is initialised.
 * The constructor keeps the log path until then, and its label lets the mouse select the text for
 * copying.
 */
#include "ui/about_box.h"

#include <QLabel>

#include "res/icons.h"
#include "res/resource_ids.h"

namespace vb::ui {

using namespace vb::res;

QString VersionText() { return QStringLiteral("VeltBack Version " VELTBACK_VERSION); }

AboutBox::AboutBox(const std::string& logPath, QWidget* parent)
    : TemplateDialog(kAboutBox, parent), logPath_(logPath) {
  setWindowIcon(res::ProgramIcon());
}

bool AboutBox::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  Get<QLabel>(kAboutVersion)->setText(VersionText());
  auto* log = Get<QLabel>(kAboutLog);
  log->setText(QString::fromStdString(logPath_));
  log->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return true;
}

}  // namespace vb::ui
