/*
 * Checks how the drive table is turned into the lines that the user picks from and into ready-made
 * jobs. A request is a set of type bits, with a flag that adds a description to each letter. The
 * fixture puts one drive of each type into the environment, and the same table then feeds both the
 * lists and the job scan. The pairing and the type names are tested on plain values, without a
 * table.
 */
#include "engine/drive_list.h"

#include <gtest/gtest.h>

#include "engine/scan_drives.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using Lines = std::vector<std::string>;

// One drive of each type. /proc stands for a fixed disk without a label; the "network" drive
// is a plain folder, so its remote name cannot be read.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"a", "d", "e", "f"}) vbtest::MakeDirs(dir_ / d);
    // The letters are given out of order on purpose, so the sorted lists below prove the sorting.
    env_.Set("VELTBACK_DRIVES", "F=" + dir_ / "f" + ":remote;A=" + dir_ / "a" +
                                    ":removable;C=/proc:fixed;D=" + dir_ / "d" +
                                    ":cdrom;E=" + dir_ / "e" + ":ramdisk;G=/nonexistent");
  }
  vbtest::TempDir dir_;
  vbtest::ScopedEnv env_;
};

TEST_F(Drives, RequestsFilterByTypeInLetterOrder) {
  Lines scan, source, dest, other;
  EXPECT_EQ(ListDrives(scan, kScanDrivesRequest), 1);
  EXPECT_EQ(scan, (Lines{"A:", "C:", "F:"}));
  EXPECT_EQ(ListDrives(source, kSourceDrivesRequest), 1);
  EXPECT_EQ(source, (Lines{"A:  FLOPPY", "C:  ", "D:  CD-ROM", "F:  NETWORK"}));
  EXPECT_EQ(ListDrives(dest, kDestinationDrivesRequest), 1);
  EXPECT_EQ(dest, (Lines{"A:  FLOPPY", "C:  ", "F:  NETWORK"}));
  // A RAM disk and a drive without a root, described and bare.
  EXPECT_EQ(ListDrives(other, DriveTypeBit(6) | DriveTypeBit(1) | kDescribeDrives), 1);
  // A drive without a root is described as UNKNOWN, not by its type's display name.
  EXPECT_EQ(other, (Lines{"E:  RAM DISK", "G:  UNKNOWN"}));
  ListDrives(other, DriveTypeBit(6));
  EXPECT_EQ(other.back(), "E:");  // ListDrives appends
}

TEST_F(Drives, NoDriveOfTheTypesStillSucceeds) {
  env_.Set("VELTBACK_DRIVES", "C=/proc:fixed");
  // The old line shows that FillDriveList clears its target first.
  Lines target{"old"};
  FillDriveList(target, DriveTypeBit(5));
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(ListDrives(target, 0), 1);
  EXPECT_TRUE(target.empty());
}

TEST_F(Drives, ScanDrivesPairsEveryDriveWithTheSecond) {
  // The scan list is A:, C:, F:, so C: is the second and is not paired with itself.
  EXPECT_EQ(ScanDrives(), (Lines{"Backup: A: --> C:, ", "Backup: C: --> A:, ",
                                 "Backup: F: --> C:, ", "Backup: C: --> F:, "}));
}

TEST(PairDrives, Cases) {
  // Four drives give 2 * (4 - 1) = 6 jobs, two drives give 2, and fewer give none.
  EXPECT_EQ(PairDrivesIntoJobs({"A:", "C:", "D:", "E:"}),
            (Lines{"Backup: A: --> C:, ", "Backup: C: --> A:, ", "Backup: D: --> C:, ",
                   "Backup: C: --> D:, ", "Backup: E: --> C:, ", "Backup: C: --> E:, "}));
  EXPECT_EQ(PairDrivesIntoJobs({"C:", "D:"}),
            (Lines{"Backup: C: --> D:, ", "Backup: D: --> C:, "}));
  EXPECT_TRUE(PairDrivesIntoJobs({"C:"}).empty());
  EXPECT_TRUE(PairDrivesIntoJobs({}).empty());
}

TEST(DriveTypeNames, DisplayNames) {
  // The index is the type number; numbers outside 0 to 6 give UNKNOWN in capitals, unlike type 0.
  const char* names[] = {"Unknown", "No Root Dir", "FLOPPY", "HD", "NETWORK", "CD-ROM", "RAM DISK"};
  for (int t = 0; t <= 6; ++t) EXPECT_EQ(DriveTypeDisplayName(t), names[t]);
  EXPECT_EQ(DriveTypeDisplayName(7), "UNKNOWN");
  EXPECT_EQ(DriveTypeDisplayName(-1), "UNKNOWN");
}

}  // namespace
}  // namespace vb
