#pragma once
// The windows of the program: dialogs and property pages built from a template, with command
// dispatch by control id, data exchange, modal runs and the modified state of a page.
#include <QDialog>
#include <QWidget>
#include <functional>

#include "ui/framework/control_set.h"
#include "ui/framework/data_exchange.h"

namespace vb::ui {

// What dialogs and pages share: the controls of a template and the exchange with members.
class TemplateWindow {
 public:
  virtual ~TemplateWindow() = default;

  const ControlSet& controls() const { return controls_; }
  QWidget* Control(int id) const { return controls_.Control(id); }
  template <class T>
  T* Get(int id) const {
    return controls_.Get<T>(id);
  }

  // Loads the controls from the members (false) or saves and validates them (true).
  bool UpdateData(bool save);

 protected:
  // Builds the template's controls into `self` and routes each button's click to OnCommand.
  void BuildControls(QWidget* self, int templateId);
  virtual void DoDataExchange(DataExchange&) {}
  // A button or check box with this id was clicked.
  virtual void OnCommand(int) {}

 private:
  QWidget* self_ = nullptr;
  ControlSet controls_;
};

// A modal dialog: OnInitDialog runs once when its window is created, the OK command (id 1)
// runs OnOK, the Cancel command (id 2, Escape, the close button) runs OnCancel.
class TemplateDialog : public QDialog, public TemplateWindow {
 public:
  explicit TemplateDialog(int templateId, QWidget* parent = nullptr);

  // Creates the window (once) and runs OnInitDialog; then the dialog can be shown.
  void Create();
  // Creates the window and runs the modal loop; returns the code given to EndDialog.
  int DoModal();
  void EndDialog(int result) { done(result); }

  void reject() override { OnCancel(); }
  void accept() override { OnOK(); }

 protected:
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel() { EndDialog(2); }
  void OnCommand(int id) override;

 private:
  bool created_ = false;
};

// One page of a property sheet. Its members outlive its window; the modified state enables the
// sheet's Apply button.
class PropertyPage : public QWidget, public TemplateWindow {
 public:
  explicit PropertyPage(int templateId);

  QString title() const;
  void Create();

  virtual bool OnSetActive();   // reloads the controls, except on the first activation
  virtual bool OnKillActive();  // saves them; false keeps the page active
  virtual void OnOK() { SetModified(false); }
  bool OnApply() {
    OnOK();
    return true;
  }

  void SetModified(bool modified);
  bool IsModified() const { return modified_; }
  void SetModifiedCallback(std::function<void()> callback) { onModified_ = std::move(callback); }

 protected:
  virtual bool OnInitDialog();

 private:
  bool created_ = false;
  bool firstActive_ = true;
  bool modified_ = false;
  std::function<void()> onModified_;
};

}  // namespace vb::ui
