/*
 * Checks how DOS-style and relative names become host paths, with VELTBACK_DRIVES mapping C: to a
 * temporary folder and D: to a fixed path. Some checks only compare the mapped strings; others
 * make real folders, files and links and look names up among them. A relative name is resolved
 * against the thread's current directory, so those checks depend on the SetCurrentDirectory call
 * that comes before them in the same test.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/file_io.h"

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
  // A digit is no drive letter, and in "ab:c" the colon is not the second character.
  EXPECT_FALSE(IsDosPath("1:x"));
  EXPECT_FALSE(IsDosPath("ab:c"));
  EXPECT_EQ(*HostPathOf("C:\\A\\B"), dir_.path() + "/A/B");
  // The "." component and the trailing slash are dropped, so this gives the same path as the line
  // above.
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
  // A failed change must leave the earlier directory in force.
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing"));
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/sub");
  std::string other;
  std::thread([&] { other = CurrentDirectory(); }).join();
  EXPECT_NE(other, dir_.path() + "/sub");  // another thread keeps the process's own
}

TEST_F(HostPathTest, TheCurrentDirectoryIsAHandleThatNothingSwappedInMovesElsewhere) {
  vbtest::MakeDirs(dir_ / "sub/inner");
  vbtest::WriteFile(dir_ / "sub/f.txt", "the directory made current");
  ASSERT_TRUE(SetCurrentDirectory("C:\\sub"));
  // The directory is moved away and its name taken by a link to another folder.
  vbtest::MakeDirs(dir_ / "elsewhere");
  vbtest::WriteFile(dir_ / "elsewhere/f.txt", "elsewhere");
  ASSERT_EQ(rename((dir_ / "sub").c_str(), (dir_ / "moved").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "sub").c_str()), 0);
  // A lookup by path would now follow the link and read "elsewhere"; the held handle still leads
  // to the moved folder.
  int fd = OpenRegularForReading("f.txt");
  ASSERT_GE(fd, 0);
  // Zero-filled and read one byte short, so the text is terminated for the string comparison.
  char text[64] = {};
  EXPECT_GT(read(fd, text, sizeof text - 1), 0);
  close(fd);
  EXPECT_STREQ(text, "the directory made current");
  EXPECT_TRUE(NameExists("inner"));
  // A list name never reaches through a linked directory; a real one is fine.
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "moved/lnk").c_str()), 0);
  EXPECT_FALSE(PassesNoDirectoryLink("lnk/f.txt"));
  EXPECT_FALSE(PassesNoDirectoryLink("inner/../lnk/f.txt"));
  EXPECT_TRUE(PassesNoDirectoryLink("f.txt/x"));  // leads nowhere, but through no link
  EXPECT_TRUE(PassesNoDirectoryLink("missing/x"));
  EXPECT_TRUE(PassesNoDirectoryLink("inner/x.txt"));
  EXPECT_FALSE(NameExists("lnk/f.txt"));  // below the current directory: never through a link
  EXPECT_TRUE(PassesNoDirectoryLink("lnk"));  // a link as the last component is the file
  SetCurrentDirectory(dir_.path());
}

TEST_F(HostPathTest, FindsANameWithoutRegardToCaseExactFirst) {
  vbtest::WriteFile(dir_ / "Readme.TXT", "x");
  // Two names that differ only in case show that an exact match wins over a caseless one.
  vbtest::WriteFile(dir_ / "both", "1");
  vbtest::WriteFile(dir_ / "BOTH", "2");
  EXPECT_EQ(*FindNameNoCase("C:\\README.txt"), dir_.path() + "/Readme.TXT");
  EXPECT_EQ(*FindNameNoCase("C:\\BOTH"), dir_.path() + "/BOTH");
  EXPECT_EQ(*FindNameNoCase("C:\\both"), dir_.path() + "/both");
  EXPECT_EQ(*FindNameNoCase("C:\\nothing"), dir_.path() + "/nothing");
}

}  // namespace
}  // namespace vb
