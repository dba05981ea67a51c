/*
 * Converts layout measures into pixels from the metrics of the dialog font, rounding each
 * coordinate to the nearest pixel.
 */
#include "ui/framework/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace vb::ui {

QFont DialogFont() {
  static const QFont font = [] {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont f(QFontDatabase::families().contains(designed) ? designed : QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    f.setBold(false);
    f.setItalic(false);
    return f;
  }();
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over the 52 letters, rounded, as the system computes it.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The division by 26 gives twice the average width, so adding 1 before halving rounds it: 390
  // pixels give 15, then 16 / 2 = 8.
  return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int DialogX(const BaseUnits& units, int x) { return (x * units.cx + 2) / 4; }
int DialogY(const BaseUnits& units, int y) { return (y * units.cy + 4) / 8; }

QRect DialogRect(const BaseUnits& units, int x, int y, int w, int h) {
  const int left = DialogX(units, x), top = DialogY(units, y);
  // The size is the difference of the converted edges, so it depends on the position: with cx 7, a
  // width of 1 unit gives 2 pixels at x 1 but 1 pixel at x 2.
  return QRect(left, top, DialogX(units, x + w) - left, DialogY(units, y + h) - top);
}

}  // namespace vb::ui
