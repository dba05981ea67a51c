// The windows program: veltback hands over to it, with the same arguments, when a display is
// present and the run is one with windows. It opens them when the display takes a client, and runs
// on the terminal otherwise, as veltback itself would.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/process_signals.h"
#include "app/startup.h"
#include "app/terminal_front_end.h"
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

int main(int argc, char** argv) {
  vb::IgnoreRunEndingSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (WindowsCanOpen(argv[0])) {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    vb::ui::ApplyDesignedLook(app);
    vb::ui::WindowedFrontEnd frontEnd;
    return vb::RunVeltBack(args, frontEnd);
  }
  vb::TerminalFrontEnd frontEnd(false);
  return vb::RunVeltBack(args, frontEnd);
}
