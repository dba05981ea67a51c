/*
 * Runs a program named by the environment with one argument and blocks until it ends, ignoring its
 * exit status.
 */
#include "platform/test_hook.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/test_seams.h"

extern char** environ;

namespace vb {

void RunAfterListingHook(const std::string& dosPath) {
  const char* program = TestSeamSetting("VELTBACK_TEST_AFTER_LISTING");
  if (!program || !*program) return;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(dosPath.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  int status;
  // A handled signal can interrupt the wait; asking again keeps the caller from going on early.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vb
