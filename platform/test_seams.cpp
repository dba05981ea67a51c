/*
 * Lets a test steer the running program through environment variables, with two sets of
 * definitions chosen by VELTBACK_TEST_SEAMS: inert stubs or working hooks. The hooks read their
 * settings through TestSeamSetting. The write fault and the halt are parsed at first use and kept
 * for the life of the process, while the stop point and the listing hook look theirs up at every
 * call. The byte and pass counts are shared by all threads.
 */
#include "platform/test_seams.h"

#ifdef VELTBACK_TEST_SEAMS
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

extern char** environ;
#endif

namespace vb {

#ifndef VELTBACK_TEST_SEAMS

// The stubs keep callers free of conditionals: no setting, no fault, and an empty action that
// reads as "nothing taken".
const char* TestSeamSetting(const char*) { return nullptr; }
void TestStopPoint(const char*) {}
bool TestWriteFault(int, size_t, long*) { return false; }
std::string PassTestPoint(const char*) { return ""; }
void RunAfterListingHook(const std::string&) {}

#else

const char* TestSeamSetting(const char* name) {
  // A variable set to an empty value counts as unset.
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

namespace {

struct WriteFault {
  bool active = false;
  int error = 0;  // 0: write returns 0; -1: SIGKILL; -2: SIGSTOP, then the write goes on
  std::string text;
  unsigned long long after = 0;
  unsigned long long written = 0;
};

WriteFault ParseWriteFault() {
  WriteFault f;
  const char* wanted = TestSeamSetting("VELTBACK_TEST_WRITE_FAULT");
  if (!wanted || !*wanted) return f;
  std::string s = wanted;
  size_t colon = s.find(':');
  if (colon == std::string::npos) return f;
  std::string what = s.substr(0, colon), rest = s.substr(colon + 1);
  size_t second = rest.rfind(':');
  // Only a last part made wholly of digits is the byte count, so colons in the path survive:
  // "EIO:/d/a:100" gives the text "/d/a" and 100, while "EIO:a:b" keeps "a:b" and 0.
  if (second != std::string::npos && rest.find_first_not_of("0123456789", second + 1) == std::string::npos &&
      second + 1 < rest.size()) {
    f.after = std::strtoull(rest.c_str() + second + 1, nullptr, 10);
    rest.resize(second);
  }
  f.text = rest;
  if (what == "EIO") f.error = EIO;
  else if (what == "ENOSPC") f.error = ENOSPC;
  else if (what == "EDQUOT") f.error = EDQUOT;
  else if (what == "EFBIG") f.error = EFBIG;
  else if (what == "ZERO") f.error = 0;
  else if (what == "KILL") f.error = -1;
  else if (what == "STOP") f.error = -2;
  else return f;
  // An empty text would be found in every path, so it leaves the fault off.
  f.active = !f.text.empty();
  return f;
}

std::string PathOfFd(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target);
  // readlink adds no terminating zero, so its length bounds the string. On failure the path is
  // empty, which holds no fault text, and the write goes ahead.
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void TestStopPoint(const char* point) {
  const char* wanted = TestSeamSetting("VELTBACK_TEST_STOP");
  if (wanted && std::strcmp(wanted, point) == 0) raise(SIGSTOP);
}

bool TestWriteFault(int fd, size_t size, long* result) {
  static std::mutex lock;
  static WriteFault fault = ParseWriteFault();
  if (!fault.active) return false;
  if (PathOfFd(fd).find(fault.text) == std::string::npos) return false;
  std::lock_guard<std::mutex> hold(lock);
  // A write that would pass the limit fails whole and is not counted. With a limit of 100 and 60
  // written, 50 more fails since 110 > 100, yet a later 40 still fits.
  if (fault.written + size <= fault.after) {
    fault.written += size;
    return false;
  }
  if (fault.error == -1) raise(SIGKILL);
  if (fault.error == -2) {
    fault.active = false;  // once: the write and all later ones go through
    raise(SIGSTOP);
    return false;
  }
  if (fault.error == 0) {
    *result = 0;
  } else {
    *result = -1;
    // The caller sees what write itself would have left: -1 and the reason in errno.
    errno = fault.error;
  }
  return true;
}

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
    // "copy:3:int" has its colons at 4 and 6, giving point "copy", pass 3 and action "int".
    // Without a second colon no halt is set.
    size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return nullptr;
    // Static, because the pointer to it is handed out after the lambda has returned.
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
  // fetch_add returns the count before this pass, hence the + 1. Passes of other points have
  // already returned uncounted, and when threads race just one of them draws the chosen number.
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
      // A SIGINT sent while another is still pending would merge with it, so the loop waits for
      // the first to be taken, for about ten seconds at most.
      if (sigpending(&pending) != 0 || !sigismember(&pending, SIGINT)) break;
      usleep(1000);
    }
    kill(getpid(), SIGINT);
  }
  if (h->action == "term") kill(getpid(), SIGTERM);
  if (h->action == "stop") kill(getpid(), SIGSTOP);  // the test acts, then lets it go on
  return h->action;
}
void RunAfterListingHook(const std::string& dosPath) {
  const char* program = TestSeamSetting("VELTBACK_TEST_AFTER_LISTING");
  if (!program || !*program) return;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(dosPath.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

#endif

}  // namespace vb
