/*
 * Tests the queries about a drive's medium: whether it is ready, empty or in use, its free space,
 * its longest file name and its mount. A drive letter is looked up in VELTBACK_DRIVES, where E:
 * leads to a folder that the fixture names but does not create. A test therefore starts with no
 * medium and puts one in by making that folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/drive_table.h"
#include "platform/free_space.h"
#include "platform/medium_state.h"
#include "platform/volume_info.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::MakeDirs;
using vbtest::TempDir;
using vbtest::WriteFile;

class Medium : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("VELTBACK_DRIVES", "C=" + dir_.path() + ";E=" + root_ + ":removable");
  }
  TempDir dir_;
  // Built from dir_, which must stay declared above it, since members are initialised in the order
  // of their declaration.
  std::string root_ = dir_ / "medium";
  vbtest::ScopedEnv env_;
};

TEST_F(Medium, EmptyMeansNothingButLostAndFound) {
  EXPECT_EQ(QueryMedium("E:\\"), MediumState::NotReady);  // the root is gone
  EXPECT_FALSE(GetDiskFreeSpace('E'));
  EXPECT_FALSE(GetMaxComponentLength('E'));
  EXPECT_FALSE(GetVolumeLabel('E'));
  MakeDirs(root_);
  EXPECT_EQ(QueryMedium("e:\\"), MediumState::Empty);
  MakeDirs(root_ + "/lost+found");
  EXPECT_EQ(QueryMedium("E:\\"), MediumState::Empty);
  // A hidden file of zero bytes is enough: names count, not their size or visibility.
  WriteFile(root_ + "/.hidden", "");
  EXPECT_EQ(QueryMedium("E:\\"), MediumState::HoldsFiles);
  EXPECT_EQ(QueryMedium("Q:\\"), MediumState::NotReady);  // no such drive
}

TEST_F(Medium, FreeSpaceAndNameLengthOfTheRoot) {
  MakeDirs(root_);
  std::optional<DiskSpace> space = GetDiskFreeSpace('E');
  ASSERT_TRUE(space);
  EXPECT_GT(space->blockSize, 0u);
  EXPECT_GT(space->totalBlocks, 0u);
  EXPECT_LE(space->freeBlocks, space->totalBlocks);
  // Every filesystem a test folder lives on takes long names.
  std::optional<unsigned long> namemax = GetMaxComponentLength('E');
  ASSERT_TRUE(namemax);
  EXPECT_GE(*namemax, 255u);
  // A test folder is on no network filesystem.
  EXPECT_FALSE(GetRemoteName('E'));
  std::optional<MountEntry> mount = DriveMount('E');
  ASSERT_TRUE(mount);
  // The mount found for the drive must be one that contains its root, not merely some entry of the
  // mount table.
  EXPECT_TRUE(PathWithin(root_, mount->mountPoint));
}

}  // namespace
}  // namespace vb
