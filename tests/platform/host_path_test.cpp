#include "platform/host_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vb {
namespace {

class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VELTBACK_DRIVES", ("C=" + dir_.path() + ";D=/mnt/none").c_str(), 1); }
  void TearDown() override { unsetenv("VELTBACK_DRIVES"); }
  vbtest::TempDir dir_;
};

TEST_F(HostPathTest, DosPathsGoThroughTheDriveRoot) {
  EXPECT_TRUE(IsDosPath("c:x"));
  EXPECT_FALSE(IsDosPath("1:x"));
  EXPECT_FALSE(IsDosPath("ab:c"));
  EXPECT_EQ(*HostPathOf("C:\\A\\B"), dir_.path() + "/A/B");
  EXPECT_EQ(*HostPathOf("c:/A/./B/"), dir_.path() + "/A/B");
  EXPECT_EQ(*HostPathOf("C:\\"), dir_.path());
  EXPECT_EQ(*HostPathOf("D:\\x"), "/mnt/none/x");
  EXPECT_FALSE(HostPathOf("Q:\\x").has_value());
}

TEST_F(HostPathTest, RelativeNamesFollowTheThreadsCurrentDirectory) {
  vbtest::MakeDirs(dir_ / "sub");
  ASSERT_TRUE(SetCurrentDirectory("C:\\sub"));
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/sub");
  EXPECT_EQ(*HostPathOf("a/b.txt"), dir_.path() + "/sub/a/b.txt");
  EXPECT_EQ(*HostPathOf("/etc/x"), "/etc/x");
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing"));
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/sub");
  std::string other;
  std::thread([&] { other = CurrentDirectory(); }).join();
  EXPECT_NE(other, dir_.path() + "/sub");  // another thread keeps the process's own
}

TEST_F(HostPathTest, FindsANameWithoutRegardToCaseExactFirst) {
  vbtest::WriteFile(dir_ / "Readme.TXT", "x");
  vbtest::WriteFile(dir_ / "both", "1");
  vbtest::WriteFile(dir_ / "BOTH", "2");
  EXPECT_EQ(*FindNameNoCase("C:\\README.txt"), dir_.path() + "/Readme.TXT");
  EXPECT_EQ(*FindNameNoCase("C:\\BOTH"), dir_.path() + "/BOTH");
  EXPECT_EQ(*FindNameNoCase("C:\\both"), dir_.path() + "/both");
  EXPECT_EQ(*FindNameNoCase("C:\\nothing"), dir_.path() + "/nothing");
}

}  // namespace
}  // namespace vb
