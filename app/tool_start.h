#pragma once
// The start of --restore, --verify and --find: not run modes, but commands that answer on the
// terminal, like --help, with the stored jobs and options as their context.
#include <string>
#include <vector>

namespace vb {

// Whether the words after the program name begin with one of the commands.
bool IsToolCommand(const std::vector<std::string>& args);

// Runs the command with the settings of the settings file; Ctrl+C or SIGTERM stops it after
// the entry in progress. Its exit code: 0 all restored or sound, 1 something failed or a fault
// was found, 2 it could not start.
int RunToolCommandFromSettings(const std::vector<std::string>& args);

}  // namespace vb
