/*
 * Carries a signal to the event loop through a pipe: the handler writes a byte, and the notifier
 * reads it and makes the callback as ordinary code. The latest watch receives the signals and its
 * destructor restores the one before, so nested watches must be destroyed in reverse order.
 */
#include "ui/interrupt_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace vb::ui {
namespace {

std::atomic<int> g_wakeFd{-1};

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);  // a full pipe already holds a wake-up
  }
  errno = saved;
}

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
  // O_NONBLOCK keeps the handler from stalling on a full pipe and lets the reading loop end on an
  // empty one.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;  // the signals keep their old meaning
  }
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[64];
    // Emptied first, so several signals waiting together make one call.
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (onInterrupt_) onInterrupt_();
  });
  // Set before the handlers are installed, so that the very first signal finds the pipe.
  previousWakeFd_ = g_wakeFd.exchange(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptWatch::~InterruptWatch() {
  if (pipe_[0] < 0) return;
  // The handlers go first, then the descriptor they write to; the notifier must be gone before its
  // pipe is closed.
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  g_wakeFd.store(previousWakeFd_);
  notifier_.reset();
  close(pipe_[0]);
  close(pipe_[1]);
}

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t set = Interrupts();
  // Adds to the thread's mask and keeps the old one, which the destructor puts back whole; it must
  // therefore run on the same thread.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace vb::ui
