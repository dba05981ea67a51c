/*
 * Moves values between a window's controls and the caller's variables, in the direction that save_
 * gives. Each call names a control by id and does nothing when the id is absent or belongs to
 * another type of widget. The first value refused while saving sets failed_, shows a message and
 * moves the focus to its control; later calls in the same pass then do nothing, but values stored
 * by earlier calls stay stored.
 */
#include "ui/framework/data_exchange.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <optional>

#include "ui/framework/control_set.h"
#include "ui/framework/message_box.h"

namespace vb::ui {
namespace {

// A decimal number as the standard exchange reads it: blanks, an optional sign (when allowed),
// digits, blanks, and nothing else.
std::optional<long long> ParseNumber(const QString& text, bool allowSign) {
  const QString t = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (!allowSign && t[i] == '-') return std::nullopt;
    negative = t[i] == '-';
    ++i;
  }
  // A blank field or a lone sign holds no digits and is refused, not read as 0.
  if (i == t.size()) return std::nullopt;
  long long value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    value = value * 10 + (t[i].unicode() - '0');
    // Stopping here keeps the value far from overflow, however many digits were entered.
    if (value > 0xFFFFFFFFLL) return std::nullopt;
  }
  return negative ? -value : value;
}

// The standard messages.
QString IntegerMessage() { return QStringLiteral("Please enter an integer."); }
QString PositiveIntegerMessage() { return QStringLiteral("Please enter a positive integer."); }
QString RangeMessage(int min, int max) {
  return QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max);
}
QString MaxCharsMessage(int max) {
  return QStringLiteral("Please enter no more than %1 characters.").arg(max);
}

}  // namespace

DataExchange::DataExchange(QWidget* window, const ControlSet& controls, bool save)
    : window_(window), controls_(controls), save_(save) {}

void DataExchange::Fail(int id, const QString& message) {
  failed_ = true;
  MessageBox(window_, message, AppCaption(), BoxIcon::Exclamation);
  if (auto* edit = controls_.Get<QLineEdit>(id)) {
    edit->setFocus();
    // With the whole text selected, the next key typed replaces the refused entry.
    edit->selectAll();
  } else if (QWidget* control = controls_.Control(id)) {
    control->setFocus();
  }
}

void DataExchange::Text(int id, std::string& value, int maxChars) {
  auto* edit = controls_.Get<QLineEdit>(id);
  if (failed_ || !edit) return;
  if (!save_) {
    // A negative maxChars means no limit. With a limit of 3, a stored "12345" is shown as "123".
    if (maxChars >= 0) edit->setMaxLength(maxChars);
    const QString text = QString::fromStdString(value);
    // Setting the same text again would still move the cursor and drop the selection.
    if (edit->text() != text) edit->setText(text);
    return;
  }
  const QString text = edit->text();
  if (maxChars >= 0 && text.size() > maxChars) return Fail(id, MaxCharsMessage(maxChars));
  value = text.toStdString();
}

void DataExchange::Number(int id, int& value, int min, int max, bool allowSign) {
  auto* edit = controls_.Get<QLineEdit>(id);
  if (failed_ || !edit) return;
  if (!save_) {
    const QString text = QString::number(value);
    if (edit->text() != text) edit->setText(text);
    return;
  }
  const std::optional<long long> number = ParseNumber(edit->text(), allowSign);
  if (!number) return Fail(id, allowSign ? IntegerMessage() : PositiveIntegerMessage());
  // The check comes before the cast, so 3000000000 is reported as out of range and not cut to an
  // int; the variable keeps its old value.
  if (*number < min || *number > max) return Fail(id, RangeMessage(min, max));
  value = static_cast<int>(*number);
}

void DataExchange::Int(int id, int& value, int min, int max) { Number(id, value, min, max, true); }
void DataExchange::UInt(int id, int& value, int min, int max) {
  Number(id, value, min, max, false);
}

void DataExchange::Check(int id, bool& value) {
  auto* button = controls_.Get<QAbstractButton>(id);
  if (failed_ || !button) return;
  if (save_)
    value = button->isChecked();
  else if (button->isChecked() != value)
    button->setChecked(value);
}

}  // namespace vb::ui
