#include "platform/log_location.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

TEST(LogLocation, BesideTheProgramWhenItsFolderIsWritable) {
  vbtest::TempDir dir;
  vbtest::ScopedEnv env;
  env.Unset("VELTBACK_LOG");
  EXPECT_EQ(LogFilePathFor(dir / "VeltBack.exe"), dir / "VeltBack.LOG");
  EXPECT_EQ(LogFilePathFor(dir / "veltback"), dir / "veltback.LOG");
  EXPECT_EQ(LogFilePathFor(dir / "v.1.2"), dir / "v.1.LOG");
  EXPECT_EQ(LogFilePathFor(dir / ".hidden"), dir / ".hidden.LOG");
}

TEST(LogLocation, ElseInTheStateFolder) {
  vbtest::ScopedEnv env;
  env.Unset("VELTBACK_LOG").Set("XDG_STATE_HOME", "/state").Set("HOME", "/home/u");
  EXPECT_EQ(LogFilePathFor("/nonexistent/bin/veltback"), "/state/Kelvane/VeltBack.LOG");
  EXPECT_EQ(LogFilePathFor(""), "/state/Kelvane/VeltBack.LOG");
  env.Unset("XDG_STATE_HOME");
  EXPECT_EQ(LogFilePathFor("/nonexistent/bin/veltback"),
            "/home/u/.local/state/Kelvane/VeltBack.LOG");
}

TEST(LogLocation, TheEnvironmentNamesAnotherFile) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_LOG", "/x/run.log");
  EXPECT_EQ(LogFilePath(), "/x/run.log");
  EXPECT_EQ(LogFilePathFor("/usr/bin/veltback"), "/x/run.log");
}

TEST(LogLocation, ProgramPathIsThisTest) {
  std::string self = ProgramPath();
  EXPECT_NE(self.find("platform_tests"), std::string::npos) << self;
}

}  // namespace
}  // namespace vb
