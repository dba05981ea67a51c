#pragma once
// A hook for tests that must stop a run at a chosen instant rather than at a guessed time: with
// VELTBACK_TEST_HALT="point:N:action" set, the program acts on itself the Nth time it passes the
// named point. Actions: "kill" (SIGKILL: a crash or a power cut), "int" (SIGINT: Ctrl+C),
// "int2" (SIGINT twice), "term" (SIGTERM), "stop" (SIGSTOP: the test changes the world, then
// sends SIGCONT). Without the variable, or in a build without the test seams, nothing happens.
//
// Points: "directory" (a directory's backup is done), "replace" (a new archive is flushed and
// about to take the old one's place), "copy" (a copy is flushed and about to be renamed),
// "entry" (a file was opened for its entry), "remove" (a full run is about to remove something
// the source no longer holds).
#include <string>

namespace vb {

// The action, at the time it was taken (the signals other than SIGKILL are caught); else
// empty.
std::string PassTestPoint(const char* point);

}  // namespace vb
