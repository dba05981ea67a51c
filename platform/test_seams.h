#pragma once
// Points where a test acts on a running program at a chosen instant. They do something only in
// a build made with VELTBACK_TEST_SEAMS and only when the test's environment asks for it:
//
//   VELTBACK_TEST_STOP=<point>    the process stops itself (SIGSTOP) when it reaches the point,
//                                 so the test can change files or send a signal, then let it go on
//   VELTBACK_TEST_WRITE_FAULT=<what>:<text>[:<bytes>]
//                                 writes to a file whose path holds <text> fail, once <bytes>
//                                 (default 0) have been written to such files: <what> is an errno
//                                 name (EIO, ENOSPC, EDQUOT, EFBIG), ZERO (write returns 0),
//                                 KILL (the process is killed with SIGKILL before the write) or
//                                 STOP (the process stops itself once, then writes on)
#include <cstddef>
#include <string>

namespace vb {

// The value of a test's environment variable (VELTBACK_TEST_...), or nullptr: always nullptr in
// a build without the seams, so that no installed program acts on them.
const char* TestSeamSetting(const char* name);

// Stops the process when VELTBACK_TEST_STOP names this point.
void TestStopPoint(const char* point);

// What the test asks of a write of size bytes to fd: false to write, true to fail it with the
// result in *result (-1 with errno set, or 0). May kill the process.
bool TestWriteFault(int fd, size_t size, long* result);

// A hook for tests that must stop a run at a chosen instant rather than at a guessed time: with
// VELTBACK_TEST_HALT="point:N:action" set, the program acts on itself the Nth time it passes the
// named point. Actions: "kill" (SIGKILL: a crash or a power cut), "int" (SIGINT: Ctrl+C),
// "int2" (SIGINT twice), "term" (SIGTERM), "stop" (SIGSTOP: the test changes the world, then
// sends SIGCONT). Without the variable, or in a build without the test seams, nothing happens.
//
// Points: "directory" (a directory's backup is done), "replace" (a new archive is flushed and
// about to take the old one's place), "copy" (a copy is flushed and about to be renamed),
// "entry" (a file was opened for its entry), "spill" (a big file compressed ahead has its spill
// file), "remove" (a full run is about to remove something the source no longer holds).
//
// The action, at the time it was taken (the signals other than SIGKILL are caught); else
// empty.
std::string PassTestPoint(const char* point);

// VELTBACK_TEST_AFTER_LISTING: run, and waited for, after the walk has listed a directory and
// before it opens any of the subdirectories found; its one argument is the directory's DOS
// path. Tests swap a subdirectory for a link at this instant.
void RunAfterListingHook(const std::string& dosPath);

}  // namespace vb
