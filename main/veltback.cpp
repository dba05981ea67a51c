// The program's entry: puts start-up together with its front end.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/terminal_front_end.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The windows are not part of this build yet: every mode runs on the terminal, and the modes
  // that need the options sheet say so.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  vb::TerminalFrontEnd frontEnd(set("DISPLAY") || set("WAYLAND_DISPLAY"));
  return vb::RunVeltBack(args, frontEnd);
}
