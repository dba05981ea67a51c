#pragma once
// Checks of a window against its template: every text fits its control, controls that stand
// apart in the template stand apart on screen, and the tab order is the template's.
#include <QString>
#include <QWidget>
#include <vector>

#include "ui/framework/control_set.h"

namespace vbtest {

// One complaint per control that breaks a rule; empty when the window looks as designed.
std::vector<QString> LayoutFaults(const vb::ui::ControlSet& controls);

// Renders the window into build/screenshots/<name>.png and answers whether it was written.
bool SaveScreenshot(QWidget* window, const QString& name);

}  // namespace vbtest
