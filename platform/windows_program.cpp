#include "platform/windows_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log_location.h"

namespace vb {

std::string WindowsProgramPath() {
  // The running program's own file, never a search of PATH: what the windows run is installed
  // with veltback, and nobody's PATH can put another program in its place.
  const std::string self = ProgramPath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  return self.substr(0, slash + 1) + kWindowsProgramName;
}

std::string StartWindowsProgram(char** argv) {
  const std::string program = WindowsProgramPath();
  if (program.empty()) return "the program's own file cannot be read";
  execv(program.c_str(), argv);
  return program + ": " + std::strerror(errno);
}

}  // namespace vb
