#pragma once
// The worker's synchronous updates: a call made on another thread runs on the thread of the
// window and returns when it is done there.
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace vb::ui {

template <class F>
void RunOnWindowThread(QObject* window, F&& call) {
  if (QThread::currentThread() == window->thread())
    call();
  else
    QMetaObject::invokeMethod(window, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

}  // namespace vb::ui
