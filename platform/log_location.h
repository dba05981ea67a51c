#pragma once
// Where the backup log is written.
#include <string>

namespace vb {

// The log file: VELTBACK_LOG when set; else beside the program, its name with the extension
// replaced by ".LOG" (".LOG" appended when it has none), when that folder is writable; else
// $XDG_STATE_HOME/Kelvane/VeltBack.LOG (default ~/.local/state/Kelvane/VeltBack.LOG). The
// folders are not created here: whoever opens the log makes them (MakeDirectories).
std::string LogFilePath();

// LogFilePath for a given program file (the rest still comes from the environment).
std::string LogFilePathFor(const std::string& programPath);

// The running program's own file, from /proc/self/exe; empty when it cannot be read.
std::string ProgramPath();

}  // namespace vb
