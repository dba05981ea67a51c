// veltzip: the ZIP engine as a command. Its arguments go to the engine as they are; it runs in
// the current directory and exits with the result code, printing the code's text on a failure
// and the engine's warnings as they come. The engine itself shows nothing, so the command gives
// the usage for a bare `veltzip` and for the help words.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "platform/log_location.h"
#include "platform/make_dirs.h"
#include "platform/name_encoding.h"
#include "zip/temp_archive.h"
#include "zip/zip_run.h"

#ifndef VELTBACK_VERSION
#define VELTBACK_VERSION "0.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: veltzip [--threads=N] [options] archive [names...]\n"
    "Keeps a ZIP archive up to date with files of the current directory.\n"
    "\n"
    "  -u  update: add new files, replace entries whose file differs\n"
    "  -f  freshen: replace only     -d  delete the named entries\n"
    "  -0 .. -9  compression level (default 6, -0 stores)\n"
    "  -C  copy new and changed files into the folder named as archive\n"
    "  -r  recurse into folders      -S  include hidden files\n"
    "  -xpattern, -x@file  leave out matching names (in the same word)\n"
    "  -b dir  temporary archive in dir   -t mmddyy  skip files older than that date\n"
    "  -m  move   -j  junk paths   -a  clear the archive attribute   -q  quiet\n"
    "  --threads=N  compress on N threads (0: every core; also VELTZIP_THREADS)\n"
    "\n"
    "Names are files, patterns (*.*), @listfile or - (standard input).\n"
    "Exit codes: 0 success, 12 nothing to do, 14 write failure, 16 invalid arguments,\n"
    "18 a file could not be read (the archive was still written).\n"
    "\n"
    "  --help  this text          --version  the version\n";

// Where the manual is: `man veltzip` once installed; an installed copy beside the program (the
// prefix's share/man) is named by its path, for a prefix that is not on the man path.
std::string ManualLine() {
  std::string line = "The manual: man veltzip";
  const std::string program = vb::ProgramPath();
  if (!program.empty()) {
    std::string page = vb::ParentFolder(vb::ParentFolder(program)) + "/share/man/man1/veltzip.1";
    struct stat st;
    if (stat(page.c_str(), &st) == 0 && S_ISREG(st.st_mode)) line += " (man -l " + page + ")";
  }
  return line + "\n";
}

// The engine's warnings name what a result code does not: the name that matched nothing, the
// file that could not be read. A name's control characters show as '?', so that no file name
// can steer the terminal.
void ShowWarning(const std::string& text, const std::string& detail) {
  std::fprintf(stderr, "veltzip: %s\n", vb::ShownName(text + detail).c_str());
}

// Ended from outside (kill, Ctrl+C, a closed terminal): the temporary archive goes with the
// run (an archive grown in place gets its old end back), then the signal ends the program as it
// would have.
void EndOnSignal(int sig) {
  vb::CleanUpAtSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void HandleSignals() {
  struct sigaction action = {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before;
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  // A file size limit (ulimit -f) is a full destination (EFBIG, 14), not the end of the program
  // with its temporary archive left behind.
  signal(SIGXFSZ, SIG_IGN);
}

bool IsHelpWord(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
         std::strcmp(word, "-H") == 0 || std::strcmp(word, "-?") == 0;
}

// --threads=N before the engine's words, else VELTZIP_THREADS: how many threads compress (0 means
// every core the process may use). False for a count that is not a number from 0 up.
bool ReadThreadCount(const char* text, int& count) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 0 || value > 1024) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  if (const char* env = std::getenv("VELTZIP_THREADS"); env && *env && !ReadThreadCount(env, threads)) {
    std::fprintf(stderr, "veltzip: VELTZIP_THREADS=%s is not a thread count\n", vb::WithControlsShown(env).c_str());
    return 16;
  }
  if (argc > 1 && std::strncmp(argv[1], "--threads=", 10) == 0) {
    if (!ReadThreadCount(argv[1] + 10, threads)) {
      std::fprintf(stderr, "veltzip: %s is not a thread count\n", vb::WithControlsShown(argv[1]).c_str());
      return 16;
    }
    // The engine sees its own words: the program word, then what followed the count.
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  vb::SetZipThreads(threads);
  if (argc == 2 && IsHelpWord(argv[1])) {
    std::fputs(kUsage, stdout);
    std::fputs(ManualLine().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("veltzip " VELTBACK_VERSION "\n", stdout);
    return 0;
  }
  HandleSignals();
  vb::SetZipWarningSink(ShowWarning);
  int code = vb::ZipMain(argc, argv, nullptr, nullptr);
  if (code != 0) std::fprintf(stderr, "veltzip: %s (%d)\n", vb::ZipResultText(code), code);
  if (argc == 1) std::fputs(kUsage, stderr);
  return code;
}
