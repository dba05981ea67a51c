#pragma once
// The run mode that the command line chooses.
#include <string>
#include <vector>

namespace vb {

enum class RunMode {
  Interactive,        // the options sheet; Start runs the selected jobs
  Unattended,         // the countdown, then every job without a user
  ScheduledSettings,  // the sheet only edits and stores the settings
  Help,               // --help, -h, -?: print the usage, change nothing
  Version,            // --version
};

// The words after the program name. "--help" (or "-h", "-?") and "--version" answer at once; otherwise the
// words joined by blanks and upper-cased: /SAGESET anywhere is the scheduled settings (that test
// comes first); a line that begins with A or /A, or holds /SAGERUN anywhere, is unattended;
// anything else is interactive.
RunMode ChooseRunMode(const std::vector<std::string>& args);

// The process's exit codes.
constexpr int kExitCompleted = 0;
constexpr int kExitErrorsFound = 1;
constexpr int kExitNoRun = 2;  // no run, or the run was aborted

}  // namespace vb
