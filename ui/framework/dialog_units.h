#pragma once
// Dialog units: the dialog font's average character width and height, so that every window has
// its designed layout whatever font the system has.
#include <QFont>
#include <QRect>

namespace vb::ui {

// "MS Sans Serif" 8 pt where present, else the system's sans serif at 8 pt.
QFont DialogFont();

struct BaseUnits {
  int cx = 0;  // average character width in pixels
  int cy = 0;  // character height in pixels
};

BaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units turned into pixels: x * cx / 4, y * cy / 8. Both edges are
// converted, so rectangles that touch or stand apart in dialog units do the same in pixels.
QRect DialogRect(const BaseUnits& units, int x, int y, int w, int h);
int DialogX(const BaseUnits& units, int x);
int DialogY(const BaseUnits& units, int y);

}  // namespace vb::ui
