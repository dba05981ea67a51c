#pragma once
// While a countdown or a run is on screen, SIGINT and SIGTERM (Ctrl+C in the terminal that
// started the program, a logout, a shutdown) must not end the program on the spot: a run would
// leave the archive it was writing behind, half made, and no line in the log. InterruptWatch
// turns them into one call on the window thread, through a pipe that the signal handler writes
// to; the dispositions before it come back when it is destroyed.
#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vb::ui {

class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  std::function<void()> onInterrupt_;
  int pipe_[2] = {-1, -1};
  int previousWakeFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// Blocks SIGINT and SIGTERM in the calling thread while it lives, so that a thread started
// meanwhile (the backup worker) never takes them and they always reach the window thread.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vb::ui
