#include "platform/drive_table.h"

#include <gtest/gtest.h>

namespace vb {
namespace {

TEST(DriveList, ParsesLettersRootsAndTypes) {
  auto drives = ParseDriveList("C=/src/tree;d=/mnt/stick:removable;E=/srv/x/:ramdisk");
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].root, "/src/tree");
  EXPECT_FALSE(drives[0].typeGiven);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].root, "/mnt/stick");
  EXPECT_EQ(drives[1].type, kDriveRemovable);
  EXPECT_EQ(drives[2].root, "/srv/x");
  EXPECT_EQ(drives[2].type, kDriveRamdisk);
}

TEST(DriveList, LeavesOutWhatDoesNotParse) {
  // A relative root, a missing '=', a digit for a letter and an empty item are all dropped;
  // a ':' that names no type stays part of the root.
  auto drives = ParseDriveList("C=rel;D/x;1=/a;;F=/a:b");
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].letter, 'F');
  EXPECT_EQ(drives[0].root, "/a:b");
}

}  // namespace
}  // namespace vb
