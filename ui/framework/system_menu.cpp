/*
 * Gives a window one popup menu, opened by a context menu request or a shortcut, whose item hands
 * its command id to the callback. The window owns the menu and the shortcut.
 */
#include "ui/framework/system_menu.h"

#include <QMenu>
#include <QShortcut>

#include "res/resource_ids.h"
#include "res/string_table.h"

namespace vb::ui {

void InstallSystemMenu(QWidget* window, std::function<void(int)> onCommand) {
  const QString text = QString::fromStdString(res::LoadString(res::kAboutMenuText));
  // Leaves before the window is touched, so its context menu policy stays as it was.
  if (text.isEmpty()) return;
  auto* menu = new QMenu(window);
  menu->addSeparator();
  QObject::connect(menu->addAction(text), &QAction::triggered, window,
                   [onCommand] { onCommand(res::kAboutCommand); });
  // Qt emits customContextMenuRequested only under this policy.
  window->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(window, &QWidget::customContextMenuRequested, menu,
                   [window, menu](const QPoint& at) { menu->popup(window->mapToGlobal(at)); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
  QObject::connect(shortcut, &QShortcut::activated, menu,
                   [window, menu] { menu->popup(window->mapToGlobal(QPoint(0, 0))); });
}

}  // namespace vb::ui
