#pragma once
// Tool tips from the string table: a control's tip is the string numbered like its id, shown
// while the program-wide switch is on. The switch is read at every request, so turning it off
// stops the tips of every window at once.
#include <QString>
#include <QWidget>

namespace vb::ui {

// The program-wide switch (g_bEnableToolTips); null means on.
void SetToolTipSwitch(const bool* enabled);

// The answer to a tool tip request for this control: empty when the switch is off, the widget
// is no control or the string table has no text for its id.
QString ToolTipText(const QWidget* control);

// Turns tool tips on for the window's child controls.
void EnableToolTips(QWidget* window);

}  // namespace vb::ui
