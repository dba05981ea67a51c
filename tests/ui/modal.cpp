/*
 * Answers modal windows from timers, so that a test can act while the call that opened the window
 * still blocks in its own event loop. A request is made before the window opens; its timer then
 * polls the active modal window until one matches, and hands that one to the action. BoxCloser
 * polls the same way but goes on until it is destroyed. The environment override and the
 * screenshot path stand apart from this.
 */
#include "modal.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

namespace vbtest {

void OnNextModal(std::function<void(QWidget*)> act, QWidget* current) {
  OnNextModalWhere([current](QWidget* w) { return w != current; }, std::move(act));
}

void OnNextModalWhere(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act, match] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !match(modal)) return;
    // The action may run a nested event loop, for instance by opening another modal window; a
    // timer still running would then call it a second time.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

void CloseNextMessageBox(SeenBox& box, QWidget* current) {
  OnNextModal(
      [&box](QWidget* w) {
        auto* message = qobject_cast<QMessageBox*>(w);
        box.seen = true;
        box.caption = w->windowTitle();
        if (message) {
          box.text = message->text();
          box.icon = message->icon();
          message->button(QMessageBox::Ok)->click();
        } else {
          w->close();
        }
      },
      current);
}

BoxCloser::BoxCloser() : timer_(new QTimer) {
  timer_->setInterval(2);
  QObject::connect(timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back({true, box->windowTitle(), box->text(), box->icon()});
    box->button(QMessageBox::Ok)->click();
  });
  timer_->start();
}

BoxCloser::~BoxCloser() { delete timer_; }

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied before the variable changes, because setenv may invalidate the pointer that getenv
  // returned.
  if (old) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

QString ScreenshotPath(const QString& name) {
  const QString dir = QStringLiteral(VELTBACK_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir + "/" + name + ".png";
}

}  // namespace vbtest
