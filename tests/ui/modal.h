#pragma once
// Helpers for windows that run modally: answer the next one that opens, as a user would.
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vbtest {

// Calls `act` with the next modal window other than `current` once it is shown. The call
// happens inside that window's modal loop.
void OnNextModal(std::function<void(QWidget*)> act, QWidget* current = nullptr);

// Calls `act` with the next modal window of type T once it is shown.
void OnNextModalWhere(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act);
template <class T>
void OnNextModalOf(std::function<void(T*)> act) {
  OnNextModalWhere([](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; },
                   [act](QWidget* w) { act(dynamic_cast<T*>(w)); });
}

// A message box seen and closed with OK.
struct SeenBox {
  bool seen = false;
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes the next message box with OK and records it in `box` (which must outlive it).
void CloseNextMessageBox(SeenBox& box, QWidget* current = nullptr);

// Closes with OK every message box that opens while it lives, and records each.
class BoxCloser {
 public:
  BoxCloser();
  ~BoxCloser();
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;

  std::vector<SeenBox> boxes;

 private:
  class QTimer* timer_;
};

// Sets (or, with no value, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// Where the screenshots go: build/screenshots/<name>.png.
QString ScreenshotPath(const QString& name);

}  // namespace vbtest
