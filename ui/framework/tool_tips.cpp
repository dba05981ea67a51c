#include "ui/framework/tool_tips.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>

#include "res/string_table.h"
#include "ui/framework/control_set.h"

namespace vb::ui {
namespace {

const bool* g_switch = nullptr;

class ToolTipFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString text = ToolTipText(widget);
    if (text.isEmpty()) {
      QToolTip::hideText();  // no tip, and none of a window around it either
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
    }
    return true;
  }
};

}  // namespace

void SetToolTipSwitch(const bool* enabled) { g_switch = enabled; }

QString ToolTipText(const QWidget* control) {
  if (g_switch && !*g_switch) return QString();
  const int id = ControlId(control);
  if (id == 0 || id == res::kStaticId) return QString();
  return QString::fromStdString(res::LoadString(id));
}

void EnableToolTips(QWidget* window) {
  // One filter per window, found again by its name (it has no meta-object of its own).
  const QString name = QStringLiteral("vbToolTipFilter");
  QObject* filter = window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
  if (!filter) {
    filter = new ToolTipFilter(window);
    filter->setObjectName(name);
  }
  for (QWidget* child : window->findChildren<QWidget*>())
    if (ControlId(child) != 0) child->installEventFilter(filter);
}

}  // namespace vb::ui
