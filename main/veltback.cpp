// The program's entry: puts start-up together with its front end. Without a display the front end
// is the terminal; with one, the windows, which live in a program of their own beside this one so
// that a run on the terminal never loads them.
#include <cstdio>
#include <string>
#include <vector>

#include "app/process_signals.h"
#include "app/run_mode.h"
#include "app/startup.h"
#include "app/terminal_front_end.h"
#include "app/tool_start.h"
#include "platform/display_probe.h"
#include "platform/windows_program.h"

int main(int argc, char** argv) {
  vb::IgnoreRunEndingSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool display = vb::DisplayAvailable();
#ifdef VELTBACK_WINDOWS
  // --help, --version and the commands that get files back answer on the terminal, display or
  // not.
  const vb::RunMode mode = vb::ChooseRunMode(args);
  if (display && mode != vb::RunMode::Help && mode != vb::RunMode::Version && !vb::IsToolCommand(args)) {
    const std::string why = vb::StartWindowsProgram(argv);
    std::fprintf(stderr, "veltback: the windows cannot be started (%s); running on the terminal\n",
                 why.c_str());
    display = false;
  }
#endif
  vb::TerminalFrontEnd frontEnd(display);
  return vb::RunVeltBack(args, frontEnd);
}
