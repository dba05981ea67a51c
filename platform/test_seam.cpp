#include "platform/test_seam.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/test_seams.h"

namespace vb {
namespace {

struct Halt {
  std::string point;
  long at = 0;
  std::string action;
};

const Halt* ChosenHalt() {
  static const Halt* chosen = [] () -> const Halt* {
    const char* text = TestSeamSetting("VELTBACK_TEST_HALT");
    if (!text || !*text) return nullptr;
    std::string s = text;
    size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return nullptr;
    static Halt h;
    h.point = s.substr(0, a);
    h.at = std::strtol(s.c_str() + a + 1, nullptr, 10);
    h.action = s.substr(b + 1);
    return &h;
  }();
  return chosen;
}

std::atomic<long> g_passes{0};

}  // namespace

std::string PassTestPoint(const char* point) {
  const Halt* h = ChosenHalt();
  if (!h || h->point != point) return "";
  if (g_passes.fetch_add(1) + 1 != h->at) return "";
  // Sent to the process, not the thread: a worker that blocks SIGINT and SIGTERM leaves them
  // to the thread that takes them up.
  if (h->action == "kill") kill(getpid(), SIGKILL);
  if (h->action == "int" || h->action == "int2") kill(getpid(), SIGINT);
  if (h->action == "int2") {
    // Two separate requests, as two presses of Ctrl+C are: the second only once the first
    // has been taken.
    for (int i = 0; i < 10000; ++i) {
      sigset_t pending;
      if (sigpending(&pending) != 0 || !sigismember(&pending, SIGINT)) break;
      usleep(1000);
    }
    kill(getpid(), SIGINT);
  }
  if (h->action == "term") kill(getpid(), SIGTERM);
  if (h->action == "stop") kill(getpid(), SIGSTOP);  // the test acts, then lets it go on
  return h->action;
}

}  // namespace vb
