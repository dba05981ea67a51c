#pragma once
// The designed look of every window: the "Windows" style and the dialog font.
#include <QApplication>

namespace vb::ui {

void ApplyDesignedLook(QApplication& app);

}  // namespace vb::ui
