#pragma once
// Data exchange and validation between a window's controls and the members it edits. Loading
// writes the members into the controls; saving reads them back and validates them, refusing a
// bad value with the standard message and giving the focus to the offending field. After the
// first refusal nothing more is exchanged and the remaining members keep their values.
#include <QString>
#include <QWidget>
#include <string>

namespace vb::ui {

class ControlSet;

class DataExchange {
 public:
  DataExchange(QWidget* window, const ControlSet& controls, bool save);

  bool saving() const { return save_; }
  bool failed() const { return failed_; }

  // An edit's text; maxChars >= 0 also limits what the field accepts.
  void Text(int id, std::string& value, int maxChars = -1);
  // An edit holding a decimal integer in [min, max]; signed or unsigned reading.
  void Int(int id, int& value, int min, int max);
  void UInt(int id, int& value, int min, int max);
  // A check box's or radio button's state.
  void Check(int id, bool& value);

 private:
  void Number(int id, int& value, int min, int max, bool allowSign);
  void Fail(int id, const QString& message);

  QWidget* window_;
  const ControlSet& controls_;
  bool save_;
  bool failed_ = false;
};

}  // namespace vb::ui
