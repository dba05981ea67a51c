#pragma once
// The system menu item "&About VeltBack ..." (command 16). The window manager's own menu cannot
// be extended from a Qt program, so the window offers it as its context menu (right click on the
// window's background) and on Alt+Space.
#include <QWidget>
#include <functional>

namespace vb::ui {

// Adds the item when string 101 is not empty; `onCommand` receives the command id.
void InstallSystemMenu(QWidget* window, std::function<void(int)> onCommand);

}  // namespace vb::ui
