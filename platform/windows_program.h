#pragma once
// The windows live in a program of their own beside veltback, so that a run without a display
// never loads the libraries of the windows: veltback starts in a few milliseconds and hands over
// to the windows program (the same process, by exec) only when the windows are wanted.
#include <string>

namespace vb {

inline constexpr const char* kWindowsProgramName = "veltback-windows";

// The windows program beside the running one; empty when the running program's own file cannot
// be read.
std::string WindowsProgramPath();

// Replaces this process with the windows program, given the same arguments. Returns only when it
// cannot be started, with the reason.
std::string StartWindowsProgram(char** argv);

}  // namespace vb
