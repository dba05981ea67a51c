/*
 * Turns a dialog template into live Qt widgets and finds them again by control id. Build works in
 * a fixed order: font and base units, then each widget with its id, place and tab position, then
 * the label buddies, and last the widening of labels that are too narrow. Each step relies on the
 * ones before it. The entries point into the template, which therefore has to outlive the
 * ControlSet, and Build appends to them without clearing, so it is meant to run once per object.
 */
#include "ui/framework/control_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "res/icons.h"

namespace vb::ui {
namespace {

using res::Kind;

// The id travels with the widget as a dynamic property; on a widget without it the property is
// invalid and toInt gives 0, which ControlId documents as "not from a template".
constexpr char kIdProperty[] = "vbControlId";

QWidget* MakeWidget(const res::ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text);
  switch (c.kind) {
    case Kind::GroupBox: {
      auto* box = new QGroupBox(text, parent);
      box->setFocusPolicy(Qt::NoFocus);
      return box;
    }
    case Kind::Label: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // A label one line high never wraps: a second line would not show.
      label->setWordWrap(c.h > 8 && !(c.style & res::kNoWordWrap));
      label->setMargin(0);
      label->setIndent(0);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case Kind::PushButton:
    case Kind::DefPushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(c.kind == Kind::DefPushButton);
      return button;
    }
    case Kind::CheckBox:
      return new QCheckBox(text, parent);
    case Kind::RadioButton:
      return new QRadioButton(text, parent);
    case Kind::Edit: {
      auto* edit = new QLineEdit(parent);
      // The pattern also accepts an empty text, so the user can clear the field before typing a
      // new number.
      if (c.style & res::kDigitsOnly)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      return edit;
    }
    case Kind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode((c.style & res::kMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy((c.style & res::kHScroll) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      list->setUniformItemSizes(true);
      return list;
    }
    case Kind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(false);
      combo->setInsertPolicy(QComboBox::InsertAtBottom);
      return combo;
    }
    case Kind::Trackbar: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      slider->setTickPosition(QSlider::TicksBelow);
      slider->setTickInterval(1);
      slider->setPageStep(1);
      return slider;
    }
    case Kind::TreeView: {
      auto* tree = new QTreeWidget(parent);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      tree->setSelectionMode(QAbstractItemView::SingleSelection);
      tree->setRootIsDecorated(true);
      return tree;
    }
    case Kind::Icon: {
      auto* icon = new QLabel(parent);
      icon->setPixmap(res::LoadIcon(c.iconId));
      icon->setFocusPolicy(Qt::NoFocus);
      return icon;
    }
  }
  // A kind that no case handles still gets a plain widget, so Build never has to deal with a null
  // pointer.
  return new QWidget(parent);
}

// The pixel rectangle of a control. A drop-down list's template height is that of its open list;
// closed it is as high as the font needs. An icon is always 32 x 32.
QRect Placement(const res::ControlTemplate& c, const BaseUnits& units, QWidget* widget) {
  QRect rect = DialogRect(units, c.x, c.y, c.w, c.h);
  // The size hint depends on the font, which the widget takes from its parent. The smaller height
  // wins, so a template height below the hint is kept.
  if (c.kind == Kind::ComboBox)
    rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
  if (c.kind == Kind::Icon) rect.setSize(QSize(32, 32));
  return rect;
}

// A one-line label whose text is a little wider than its box in the font at hand grows to the
// right into free space, never into another control nor past the frame that holds it.
void WidenLabels(std::vector<ControlSet::Entry>& entries, const QSize& client, int cx) {
  for (ControlSet::Entry& e : entries) {
    auto* label = qobject_cast<QLabel*>(e.widget);
    // Labels more than 8 units high are left alone, since MakeWidget lets them wrap unless their
    // style forbids it.
    if (!label || e.control->kind != Kind::Label || e.control->h > 8) continue;
    QString text = label->text();
    // With a buddy set, the ampersand only marks the mnemonic and is not drawn, so it must not
    // count towards the width.
    if (label->buddy()) text.remove('&');
    const int needed =
        static_cast<int>(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(text)));
    QRect rect = label->geometry();
    if (needed <= rect.width()) continue;
    int limit = client.width();
    for (const ControlSet::Entry& other : entries) {
      const QRect r = other.widget->geometry();
      // Only a control that shares at least one pixel row with the label can stand in its way.
      if (other.widget == label || r.bottom() < rect.top() || r.top() > rect.bottom()) continue;
      if (r.left() > rect.left())
        limit = std::min(limit, r.left());
      else if (r.contains(rect))
        limit = std::min(limit, r.right() - cx);
    }
    // The label never shrinks. At x 10 with width 50, needing 70, and a neighbour at x 75, it
    // grows to 65; were the limit at x 40, it would keep its 50.
    rect.setWidth(std::max(rect.width(), std::min(needed, limit - rect.left())));
    label->setGeometry(rect);
  }
}

}  // namespace

int ControlId(const QWidget* widget) { return widget ? widget->property(kIdProperty).toInt() : 0; }

void SetControlId(QWidget* widget, int id) { widget->setProperty(kIdProperty, id); }

void ControlSet::Build(QWidget* parent, const res::DialogTemplate& dialog) {
  template_ = &dialog;
  // The font comes before the controls, because the base units and the combo box heights are both
  // taken from it.
  parent->setFont(DialogFont());
  units_ = BaseUnitsOf(parent->font());
  clientSize_ = DialogRect(units_, 0, 0, dialog.w, dialog.h).size();
  QWidget* previousFocus = nullptr;
  for (const res::ControlTemplate& c : dialog.controls) {
    QWidget* widget = MakeWidget(c, parent);
    SetControlId(widget, c.id);
    widget->setGeometry(Placement(c, units_, widget));
    if (c.style & res::kDisabled) widget->setEnabled(false);
    entries_.push_back({&c, widget});
    // Each tab stop is chained to the one before it; labels, icons and frames take no tab focus
    // and are passed over.
    if (widget->focusPolicy() & Qt::TabFocus) {
      if (previousFocus) QWidget::setTabOrder(previousFocus, widget);
      previousFocus = widget;
    }
  }
  // A label with a mnemonic hands the focus to the control that follows it.
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(entries_[i].widget);
    if (!label || !label->text().contains('&')) continue;
    // The search skips whatever takes no tab focus: for a label followed by a frame and then an
    // edit field, the edit field becomes the buddy.
    for (size_t j = i + 1; j < entries_.size(); ++j)
      if (entries_[j].widget->focusPolicy() & Qt::TabFocus) {
        label->setBuddy(entries_[j].widget);
        break;
      }
  }
  // This has to follow the loops above: it measures against the final place of every control and
  // needs the buddies to know which ampersands are hidden.
  WidenLabels(entries_, clientSize_, units_.cx);
  parent->setFixedSize(clientSize_);
}

QWidget* ControlSet::Control(int id) const {
  for (const Entry& e : entries_)
    if (e.control->id == id) return e.widget;
  return nullptr;
}

}  // namespace vb::ui
