/*
 * Ties the controls built from a template to the members of a dialog or page. Create runs
 * OnInitDialog once, which loads the controls through UpdateData(false) and DoDataExchange; OK in
 * a dialog, or leaving a page, goes the same way with true to save them.
 */
#include "ui/framework/template_window.h"

#include <QAbstractButton>

#include "res/dialog_template.h"

namespace vb::ui {

void TemplateWindow::BuildControls(QWidget* self, int templateId) {
  self_ = self;
  const res::DialogTemplate* dialog = res::FindTemplate(templateId);
  // self_ is already set here, so UpdateData still has its window when the template is unknown.
  if (!dialog) return;
  controls_.Build(self, *dialog);
  for (const ControlSet::Entry& e : controls_.entries())
    if (auto* button = qobject_cast<QAbstractButton*>(e.widget)) {
      // The click comes long after the loop, so the lambda keeps a copy of the id.
      const int id = e.control->id;
      QObject::connect(button, &QAbstractButton::clicked, self, [this, id] { OnCommand(id); });
    }
}

bool TemplateWindow::UpdateData(bool save) {
  // A new exchange for each call, so an earlier refusal does not block the next attempt.
  DataExchange exchange(self_, controls_, save);
  DoDataExchange(exchange);
  return !exchange.failed();
}

TemplateDialog::TemplateDialog(int templateId, QWidget* parent) : QDialog(parent) {
  BuildControls(this, templateId);
  if (const res::DialogTemplate* t = controls().dialogTemplate())
    setWindowTitle(QString::fromUtf8(t->caption));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// Separate from the constructor, where a virtual call would not yet reach a derived class's
// OnInitDialog.
void TemplateDialog::Create() {
  if (created_) return;
  created_ = true;
  OnInitDialog();
}

int TemplateDialog::DoModal() {
  Create();
  return exec();
}

bool TemplateDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void TemplateDialog::OnOK() {
  if (UpdateData(true)) EndDialog(1);
}

void TemplateDialog::OnCommand(int id) {
  if (id == 1) OnOK();
  if (id == 2) OnCancel();
}

PropertyPage::PropertyPage(int templateId) { BuildControls(this, templateId); }

QString PropertyPage::title() const {
  const res::DialogTemplate* t = controls().dialogTemplate();
  return t ? QString::fromUtf8(t->caption) : QString();
}

void PropertyPage::Create() {
  if (created_) return;
  created_ = true;
  OnInitDialog();
}

bool PropertyPage::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool PropertyPage::OnSetActive() {
  // OnInitDialog has just loaded the controls, so the first activation has nothing to reload.
  if (firstActive_)
    firstActive_ = false;
  else
    UpdateData(false);
  return true;
}

bool PropertyPage::OnKillActive() { return UpdateData(true); }

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  // Called even when the state has not changed.
  if (onModified_) onModified_();
}

}  // namespace vb::ui
