// The program's entry: puts start-up together with its front end. With a display the front end
// is the windows; without one, the terminal.
#include <string>
#include <vector>

#include "app/run_mode.h"
#include "app/startup.h"
#include "app/terminal_front_end.h"
#include "platform/display_probe.h"

#ifdef VELTBACK_WINDOWS
#include <QApplication>

#include "ui/framework/look.h"
#include "ui/windowed_front_end.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool display = vb::DisplayAvailable();
#ifdef VELTBACK_WINDOWS
  // --help and --version answer on the terminal, display or not.
  const vb::RunMode mode = vb::ChooseRunMode(args);
  if (display && mode != vb::RunMode::Help && mode != vb::RunMode::Version) {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    vb::ui::ApplyDesignedLook(app);
    vb::ui::WindowedFrontEnd frontEnd;
    return vb::RunVeltBack(args, frontEnd);
  }
#endif
  vb::TerminalFrontEnd frontEnd(display);
  return vb::RunVeltBack(args, frontEnd);
}
