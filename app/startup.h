#pragma once
// Start-up: the whole program, from the command line to the exit code.
#include <string>
#include <vector>

#include "app/front_end.h"

namespace vb {

// Registers with the scheduler, loads the settings, chooses the run mode from the words after
// the program name, runs the countdown and the options sheet, runs the backup when the sheet
// was left with Start and writes the counter after a completed run. Returns the exit code:
// 0 completed, 1 completed with errors (the log names them), 2 no run or an aborted run.
int RunVeltBack(const std::vector<std::string>& args, FrontEnd& frontEnd);

// What --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace vb
