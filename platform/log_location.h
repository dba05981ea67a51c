#pragma once
// Where the backup log is written.
#include <string>

namespace vb {

// The log file: VELTBACK_LOG when set, else $XDG_STATE_HOME/VeltBack/VeltBack.LOG (default
// ~/.local/state/VeltBack/VeltBack.LOG). Never beside the program: that folder may be writable
// by others, or hold installed programs. The folders are not created here: whoever opens the log
// makes them, private to the user (MakeDirectories).
std::string LogFilePath();

// The running program's own file, from /proc/self/exe; empty when it cannot be read.
std::string ProgramPath();

}  // namespace vb
