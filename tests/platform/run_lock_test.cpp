/*
 * Tests a lock file that admits one holder at a time, between processes and between objects of one
 * process, and the choice of its path from the environment.
 */
#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

TEST(RunLock, OneHolderAtATime) {
  vbtest::TempDir dir;
  std::string path = dir / "sub/VeltBack.lock";
  RunLock first;
  ASSERT_TRUE(first.TryAcquire(path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another process cannot take it while it is held.
  pid_t child = fork();
  // The child reports through its exit code, 3 meaning refused; _exit keeps it from running the
  // parent's cleanup, which would remove the folder.
  if (child == 0) {
    RunLock other;
    _exit(other.TryAcquire(path) ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);

  RunLock second;
  // Even within the holding process a second object is refused, until the first releases.
  EXPECT_FALSE(second.TryAcquire(path));
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_TRUE(second.TryAcquire(path));
}

TEST(RunLock, ItsFileFollowsTheSettingsStore) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_CONFIG", "/tmp/t/VeltBack.conf").Set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(RunLockPath(), "/tmp/t/VeltBack.conf.lock");
  env.Unset("VELTBACK_CONFIG");
  EXPECT_EQ(RunLockPath(), "/run/user/7/Kelvane-VeltBack.lock");
  env.Unset("XDG_RUNTIME_DIR").Set("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(RunLockPath(), "/cfg/Kelvane/VeltBack.conf.lock");
}

}  // namespace
}  // namespace vb
