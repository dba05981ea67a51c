/*
 * Works out the log path from the environment and the program's path from /proc, creating nothing.
 */
#include "platform/log_location.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "platform/settings_store.h"

namespace vb {

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating null, so its result gives the length.
  return std::string(buf, static_cast<size_t>(n));
}

std::string LogFilePath() {
  if (const char* log = std::getenv("VELTBACK_LOG"); log && *log) return log;
  std::string base;
  // An empty or relative value falls back to the default.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeDirectory();
    if (base.back() != '/') base += '/';
    base += ".local/state";
  }
  return base + "/VeltBack/VeltBack.LOG";
}

}  // namespace vb
