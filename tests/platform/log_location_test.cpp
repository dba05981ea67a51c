#include "platform/log_location.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

// Never beside the program, whose folder may be writable by others (a build under /tmp) or hold
// installed programs (~/.local/bin): in the state folder.
TEST(LogLocation, InTheStateFolderWhereverTheProgramIs) {
  vbtest::ScopedEnv env;
  env.Unset("VELTBACK_LOG").Set("XDG_STATE_HOME", "/state").Set("HOME", "/home/u");
  EXPECT_EQ(LogFilePath(), "/state/VeltBack/VeltBack.LOG");
  env.Unset("XDG_STATE_HOME");
  EXPECT_EQ(LogFilePath(), "/home/u/.local/state/VeltBack/VeltBack.LOG");
  env.Set("XDG_STATE_HOME", "relative/state");  // a relative base counts for nothing
  EXPECT_EQ(LogFilePath(), "/home/u/.local/state/VeltBack/VeltBack.LOG");
}

TEST(LogLocation, TheEnvironmentNamesAnotherFile) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_LOG", "/x/run.log");
  EXPECT_EQ(LogFilePath(), "/x/run.log");
}

TEST(LogLocation, ProgramPathIsThisTest) {
  std::string self = ProgramPath();
  EXPECT_NE(self.find("platform_tests"), std::string::npos) << self;
}

}  // namespace
}  // namespace vb
