// The program's entry: puts start-up together with its front end. With a display the front end
// is the windows; without one, the terminal.
#include <signal.h>

#include <string>
#include <vector>

#include "app/run_mode.h"
#include "app/startup.h"
#include "app/terminal_front_end.h"
#include "app/tool_start.h"
#include "platform/display_probe.h"

#ifdef VELTBACK_WINDOWS
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cerrno>
#include <cstdio>

#include "ui/framework/look.h"
#include "ui/windowed_front_end.h"

namespace {

void EndOnFatal(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) _exit(1);
}

// Whether the windows can open on the display. A server that takes the connection and then
// refuses the client (a display left from a session that ended, now someone else's) makes Qt
// end the program, and one that never answers holds it, so a child process tries first, for at
// most ten seconds; the program then runs on the terminal.
bool WindowsCanOpen(char* program) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return true;
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    qInstallMessageHandler(EndOnFatal);
    int argc = 1;
    char* argv[] = {program, nullptr};
    QGuiApplication probe(argc, argv);
    _exit(0);
  }
  int status = 0;
  for (int waited = 0;; waited += 10) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return true;
    if (waited >= 10000) break;
    usleep(10000);
  }
  kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail with EFBIG, a full destination, instead of
  // ending the program in the middle of an archive.
  signal(SIGXFSZ, SIG_IGN);
  // Standard output that goes away (a pipe whose reader ended, a closed terminal) loses the
  // report lines, never the run: a write there fails with EPIPE instead of ending the program in
  // the middle of a backup. The log still holds every line.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool display = vb::DisplayAvailable();
#ifdef VELTBACK_WINDOWS
  // --help, --version and the commands that get files back answer on the terminal, display or
  // not.
  const vb::RunMode mode = vb::ChooseRunMode(args);
  if (display && mode != vb::RunMode::Help && mode != vb::RunMode::Version && !vb::IsToolCommand(args)) {
    display = WindowsCanOpen(argv[0]);
    if (display) {
      int qtArgc = 1;
      QApplication app(qtArgc, argv);
      vb::ui::ApplyDesignedLook(app);
      vb::ui::WindowedFrontEnd frontEnd;
      return vb::RunVeltBack(args, frontEnd);
    }
  }
#endif
  vb::TerminalFrontEnd frontEnd(display);
  return vb::RunVeltBack(args, frontEnd);
}
