#include "platform/log_location.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "platform/make_dirs.h"
#include "platform/settings_store.h"

namespace vb {

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string LogFilePathFor(const std::string& programPath) {
  if (const char* log = std::getenv("VELTBACK_LOG"); log && *log) return log;
  if (!programPath.empty() && programPath[0] == '/') {
    std::string folder = ParentFolder(programPath);
    std::string name = programPath.substr(programPath.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (!name.empty() && access(folder.c_str(), W_OK | X_OK) == 0)
      return (folder == "/" ? "" : folder) + "/" + name + ".LOG";
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeDirectory();
    if (base.back() != '/') base += '/';
    base += ".local/state";
  }
  return base + "/Kelvane/VeltBack.LOG";
}

std::string LogFilePath() { return LogFilePathFor(ProgramPath()); }

}  // namespace vb
