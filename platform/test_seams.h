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

namespace vb {

// The value of a test's environment variable (VELTBACK_TEST_...), or nullptr: always nullptr in
// a build without the seams, so that no installed program acts on them.
const char* TestSeamSetting(const char* name);

// Stops the process when VELTBACK_TEST_STOP names this point.
void TestStopPoint(const char* point);

// What the test asks of a write of size bytes to fd: false to write, true to fail it with the
// result in *result (-1 with errno set, or 0). May kill the process.
bool TestWriteFault(int fd, size_t size, long* result);

}  // namespace vb
