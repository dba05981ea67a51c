#include "platform/test_seams.h"

#ifdef VELTBACK_TEST_SEAMS
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#endif

namespace vb {

#ifndef VELTBACK_TEST_SEAMS

const char* TestSeamSetting(const char*) { return nullptr; }
void TestStopPoint(const char*) {}
bool TestWriteFault(int, size_t, long*) { return false; }

#else

const char* TestSeamSetting(const char* name) {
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
  f.active = !f.text.empty();
  return f;
}

std::string PathOfFd(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target);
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
    errno = fault.error;
  }
  return true;
}

#endif

}  // namespace vb
