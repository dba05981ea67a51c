/*
 * Compares the widgets of a window with the template entries they belong to. LayoutFaults goes
 * through the entries by themselves for place and text size, then in pairs for overlaps, and last
 * along the focus chain for the tab order. Faults are gathered as text and not raised, so one call
 * reports them all and the caller decides what to do with them. SaveScreenshot lets the shown
 * window paint before it is grabbed.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cmath>

#include "modal.h"
#include "ui/framework/dialog_units.h"

namespace vbtest {
namespace {

using vb::res::Kind;

// The '&' that marks a shortcut key is not drawn, so it must not add to the measured width.
QString Plain(QString text) { return text.remove('&'); }

// The width the control needs to show its text on one line, or -1 for a control without text.
int NeededWidth(QWidget* w) {
  const QFontMetricsF fmf(w->font());
  struct {
    // Rounds widths up to whole pixels: a text 41.2 pixels wide needs 42, and a control of 41
    // would cut it.
    const QFontMetricsF& f;
    int horizontalAdvance(const QString& s) const {
      return static_cast<int>(std::ceil(f.horizontalAdvance(s)));
    }
  } fm{fmf};
  QStyle* style = w->style();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty()) return -1;
    // A QLabel treats '&' as a shortcut mark only when it has a buddy; otherwise the character is
    // drawn and has to be measured.
    return fm.horizontalAdvance(label->buddy() ? Plain(label->text()) : label->text());
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    const bool check = qobject_cast<QCheckBox*>(w);
    return style->pixelMetric(
               check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
           style->pixelMetric(
               check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
               nullptr, w) +
           fm.horizontalAdvance(Plain(static_cast<QAbstractButton*>(w)->text()));
  }
  if (auto* button = qobject_cast<QPushButton*>(w))
    return fm.horizontalAdvance(Plain(button->text())) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 4;
  if (auto* box = qobject_cast<QGroupBox*>(w)) return fm.horizontalAdvance(Plain(box->title())) + 8;
  return -1;
}

// Tests the tab bit alone, so widgets that also take focus by click or wheel count as well.
bool Focusable(const QWidget* w) { return w->focusPolicy() & Qt::TabFocus; }

}  // namespace

std::vector<QString> LayoutFaults(const vb::ui::ControlSet& controls) {
  std::vector<QString> faults;
  const auto& entries = controls.entries();
  for (const auto& e : entries) {
    QWidget* w = e.widget;
    // Asks whether the control would show once its parent does, so deliberately hidden controls
    // are skipped even if the window is not on screen yet.
    if (!w->isVisibleTo(w->parentWidget())) continue;
    const QString name = QStringLiteral("control %1 '%2'").arg(e.control->id).arg(e.control->text);
    const QRect r = w->geometry();
    if (!QRect(QPoint(0, 0), controls.clientSize()).contains(r))
      faults.push_back(name + " lies outside its window");
    auto* label = qobject_cast<QLabel*>(w);
    const bool multiLine = label && label->wordWrap() && e.control->h > 8;
    if (multiLine) {
      QString text = label->text();
      while (text.endsWith('\n')) text.chop(1);  // a last empty line shows nothing
      // The width is the label's own and the height of 10000 leaves room for the wrapped lines.
      // The width is compared too, because a single long word cannot be wrapped and may stick out.
      const QRect needed =
          w->fontMetrics().boundingRect(QRect(0, 0, r.width(), 10000), Qt::TextWordWrap, text);
      if (needed.height() > r.height() || needed.width() > r.width())
        faults.push_back(name + " is clipped");
      continue;
    }
    // A control without text gives -1, which is never wider than the control and also skips the
    // height check below.
    const int needed = NeededWidth(w);
    if (needed > r.width())
      faults.push_back(
          QStringLiteral("%1 needs %2 pixels, has %3").arg(name).arg(needed).arg(r.width()));
    if (needed >= 0 && !qobject_cast<QGroupBox*>(w) && w->fontMetrics().height() > r.height())
      faults.push_back(name + " is lower than its font");
  }
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j) {
      const auto& a = *entries[i].control;
      const auto& b = *entries[j].control;
      const QRect ta(a.x, a.y, a.w, a.h), tb(b.x, b.y, b.w, b.h);
      // A drop-down list's template height is its open list's; closed it is a line high.
      const bool combo = a.kind == Kind::ComboBox || b.kind == Kind::ComboBox;
      // Controls that overlap in the template may do so on screen, as a group box does with its
      // contents. Pairs with a combo box go on to the check of the real geometry, because their
      // template heights say nothing about the closed list.
      if (ta.intersects(tb) && !combo) continue;
      if (a.kind == Kind::Icon || b.kind == Kind::Icon) continue;  // icons are 32 x 32 pixels
      if (entries[i].widget->geometry().intersects(entries[j].widget->geometry()))
        faults.push_back(QStringLiteral("controls %1 '%2' and %3 '%4' overlap")
                             .arg(a.id)
                             .arg(a.text)
                             .arg(b.id)
                             .arg(b.text));
    }
  // The tab order follows the template.
  std::vector<QWidget*> designed;
  for (const auto& e : entries)
    if (Focusable(e.widget) && e.widget->isEnabled()) designed.push_back(e.widget);
  // Written as i + 1 < size because size - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < designed.size(); ++i) {
    QWidget* next = designed[i]->nextInFocusChain();
    // Steps over widgets that Tab would not stop at, such as labels and disabled or hidden
    // controls, and halts at the first one it would. That one has to be the next control of the
    // template.
    while (next && next != designed[i + 1] &&
           !(Focusable(next) && next->isEnabled() && next->isVisibleTo(next->window())))
      next = next->nextInFocusChain();
    if (next != designed[i + 1])
      faults.push_back(QStringLiteral("tab order: %1 is not followed by %2")
                           .arg(vb::ui::ControlId(designed[i]))
                           .arg(vb::ui::ControlId(designed[i + 1])));
  }
  return faults;
}

bool SaveScreenshot(QWidget* window, const QString& name) {
  window->show();
  QApplication::processEvents();
  return window->grab().save(ScreenshotPath(name));
}

}  // namespace vbtest
