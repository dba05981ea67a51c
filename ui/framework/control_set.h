#pragma once
// The controls of one window, built from its template: each control is a Qt widget that carries
// its control id, placed at its designed position.
#include <QWidget>
#include <vector>

#include "res/dialog_template.h"
#include "ui/framework/dialog_units.h"

namespace vb::ui {

// The control id of a widget built from a template (0 for any other widget).
int ControlId(const QWidget* widget);
void SetControlId(QWidget* widget, int id);

class ControlSet {
 public:
  struct Entry {
    const res::ControlTemplate* control;
    QWidget* widget;
  };

  // Creates every control of the template as a child of `parent`, in template order, which is
  // also the tab order, and sizes `parent` to the template.
  void Build(QWidget* parent, const res::DialogTemplate& dialog);

  const res::DialogTemplate* dialogTemplate() const { return template_; }
  const std::vector<Entry>& entries() const { return entries_; }
  QSize clientSize() const { return clientSize_; }

  // The first control with this id; null when there is none.
  QWidget* Control(int id) const;
  template <class T>
  T* Get(int id) const {
    return qobject_cast<T*>(Control(id));
  }

 private:
  const res::DialogTemplate* template_ = nullptr;
  BaseUnits units_;
  QSize clientSize_;
  std::vector<Entry> entries_;
};

}  // namespace vb::ui
