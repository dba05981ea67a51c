#include "platform/drive_table.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_type.h"
#include "platform/settings_store.h"
#include "platform/volume_info.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::ReadFile;
using vbtest::TempDir;
using vbtest::WriteFile;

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
  // The items left out are handed back, but for the empty one.
  std::vector<std::string> rejected;
  auto drives = ParseDriveList("C=rel;D/x;1=/a;;F=/a:b", &rejected);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].letter, 'F');
  EXPECT_EQ(drives[0].root, "/a:b");
  EXPECT_EQ(rejected, (std::vector<std::string>{"C=rel", "D/x", "1=/a"}));
}

// A laptop: an NVMe disk with a separate /home, a USB stick and a DVD below /run/media, an NFS
// share below /mnt, an sshfs mount in the home directory, an SD card, a RAM disk, and the usual
// system, pseudo, snap, loop and container mounts.
const char* kLaptop =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8057560k\n"
    "26 25 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,mode=620\n"
    "27 22 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:10 - tmpfs tmpfs rw,mode=755\n"
    "28 24 0:25 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw\n"
    "29 22 259:1 / /boot/efi rw,relatime shared:29 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "30 22 259:3 / /home rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw\n"
    "31 22 7:0 / /snap/core22/1380 ro,nodev,relatime shared:31 - squashfs /dev/loop0 ro\n"
    "32 22 0:26 / /tmp rw,nosuid,nodev shared:32 - tmpfs tmpfs rw\n"
    "33 27 0:27 / /run/user/1000 rw,nosuid,nodev,relatime shared:40 - tmpfs tmpfs rw,mode=700\n"
    "34 33 0:28 / /run/user/1000/gvfs rw,nosuid,nodev,relatime - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "35 22 0:29 / /mnt/nas rw,relatime shared:42 - nfs4 nas.local:/export/backup rw,vers=4.2\n"
    "36 27 8:17 / /run/media/alice/STICK rw,nosuid,nodev,relatime - vfat /dev/sdb1 rw,uid=1000\n"
    "37 22 0:30 / /var/lib/docker/overlay2/abc/merged rw,relatime - overlay overlay rw\n"
    "38 27 11:0 / /run/media/alice/DVD\\040DISC ro,nosuid,nodev - iso9660 /dev/sr0 ro\n"
    "39 30 0:31 / /home/alice/remote rw,nosuid,nodev - fuse.sshfs alice@host:/srv rw\n"
    "40 22 179:1 / /mnt/card rw,relatime - ext4 /dev/mmcblk0p1 rw\n"
    "41 22 0:32 / /mnt/ram rw,relatime - tmpfs tmpfs rw\n"
    "42 22 7:1 / /mnt/image rw,relatime - ext4 /dev/loop1 rw\n"
    "garbage line\n";

// A container: an overlay root, bind-mounted files and folders, one volume below /srv.
const char* kContainer =
    "600 500 0:50 / / rw,relatime master:1 - overlay overlay rw,lowerdir=/l/A:/l/B\n"
    "601 600 0:53 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "602 600 0:54 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
    "603 602 0:55 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,gid=5,mode=620\n"
    "604 600 0:56 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "605 604 0:29 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n"
    "606 602 0:52 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw\n"
    "607 602 0:57 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k\n"
    "608 600 254:1 /var/lib/docker/containers/abc/resolv.conf /etc/resolv.conf rw - ext4 "
    "/dev/vda1 rw\n"
    "610 600 254:1 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"
    "611 600 254:1 /home/dev/project /work rw,relatime - ext4 /dev/vda1 rw\n"
    "612 600 254:1 /var/lib/docker/volumes/data/_data /srv/data rw,relatime - ext4 /dev/vda1 rw\n"
    "613 601 0:53 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "614 601 0:58 / /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n";

// The device facts of the laptop, below a folder that stands for the system root: the stick
// hangs on USB, the SD card's disk says it is removable, the NVMe disk says it is not; the
// stick and the /home partition have labels.
class Laptop : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string usb =
        "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/"
        "block/sdb/sdb1";
    const std::string mmc = "/sys/devices/platform/sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0";
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
    MakeDirs(root_ / usb.substr(1));
    MakeDirs(root_ / (mmc.substr(1) + "/mmcblk0p1"));
    MakeDirs(root_ / (nvme.substr(1) + "/nvme0n1p3"));
    WriteFile(root_ / (usb.substr(1) + "/../removable"), "0\n");
    WriteFile(root_ / (mmc.substr(1) + "/removable"), "1\n");
    WriteFile(root_ / (nvme.substr(1) + "/removable"), "0\n");
    MakeDirs(root_ / "sys/dev/block");
    Link(root_.path() + usb, "sys/dev/block/8:17");
    Link(root_.path() + mmc + "/mmcblk0p1", "sys/dev/block/179:1");
    Link(root_.path() + nvme + "/nvme0n1p3", "sys/dev/block/259:3");
    MakeDirs(root_ / "dev/disk/by-label");
    WriteFile(root_ / "dev/sdb1", "");
    WriteFile(root_ / "dev/nvme0n1p3", "");
    Link("../../sdb1", "dev/disk/by-label/STICK");
    Link("../../nvme0n1p3", "dev/disk/by-label/My\\x20Home");
  }

  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (root_ / name).c_str()), 0) << name;
  }

  DefaultTable Build(const std::string& mountinfo, const std::vector<RememberedDrive>& memory) {
    return BuildDefaultTable(ParseMountInfo(mountinfo), "/home/alice", memory, root_.path());
  }

  std::string Label(const std::string& mountinfo, const std::string& point) {
    for (const MountEntry& m : ParseMountInfo(mountinfo))
      if (m.mountPoint == point) return MountVolumeLabel(m, root_.path());
    return "(no mount)";
  }

  TempDir root_;
};

struct Expected {
  char letter;
  std::string root;
  int type;
};

void ExpectDrives(const std::vector<Drive>& drives, const std::vector<Expected>& expected) {
  ASSERT_EQ(drives.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drives[i].letter, expected[i].letter) << i;
    EXPECT_EQ(drives[i].root, expected[i].root) << drives[i].letter;
    EXPECT_EQ(drives[i].type, expected[i].type) << drives[i].letter;
    EXPECT_TRUE(drives[i].ready) << drives[i].letter;
  }
}

TEST_F(Laptop, DataVolumesGetLettersInMountOrder) {
  DefaultTable t = Build(kLaptop, {});
  ExpectDrives(t.drives, {
                             {'C', "/home/alice", kDriveFixed},
                             {'D', "/home", kDriveFixed},
                             {'E', "/mnt/nas", kDriveRemote},
                             {'F', "/run/media/alice/STICK", kDriveRemovable},
                             {'G', "/run/media/alice/DVD DISC", kDriveCdrom},
                             {'H', "/home/alice/remote", kDriveRemote},
                             {'I', "/mnt/card", kDriveRemovable},
                             {'J', "/mnt/ram", kDriveRamdisk},
                         });
  // Everything else (/, /boot/efi, /snap, /tmp, /run, /run/user, gvfs, proc, sysfs, the
  // docker overlay, the loop image below /mnt) gets no letter.
  ASSERT_EQ(t.memory.size(), 7u);
  EXPECT_EQ(FormatRememberedDrive(t.memory[2]), "mount:/run/media/alice/STICK:removable");
}

TEST_F(Laptop, LabelsComeFromTheByLabelFolder) {
  EXPECT_EQ(Label(kLaptop, "/run/media/alice/STICK"), "STICK");
  EXPECT_EQ(Label(kLaptop, "/home"), "My Home");
  EXPECT_EQ(Label(kLaptop, "/mnt/card"), "");
  EXPECT_EQ(Label(kLaptop, "/mnt/nas"), "");
}

TEST(DefaultTable, ContainerHasOnlyItsHomeAndItsVolume) {
  DefaultTable t = BuildDefaultTable(ParseMountInfo(kContainer), "/root", {}, "/nonexistent");
  ExpectDrives(t.drives, {{'C', "/root", kDriveFixed}, {'D', "/srv/data", kDriveFixed}});
}

TEST(DefaultTable, NoMountTableStillGivesTheHome) {
  DefaultTable t = BuildDefaultTable({}, "/home/bob/", {}, "/nonexistent");
  ExpectDrives(t.drives, {{'C', "/home/bob", kDriveFixed}});
}

TEST_F(Laptop, RememberedLettersStayWithTheirMountPoints) {
  std::vector<RememberedDrive> memory = Build(kLaptop, {}).memory;
  // Next boot: the stick is mounted before the NFS share, the DVD is gone.
  const char* reordered =
      "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
      "36 22 8:17 / /run/media/alice/STICK rw - vfat /dev/sdb1 rw\n"
      "30 22 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n"
      "35 22 0:29 / /mnt/nas rw - nfs4 nas.local:/export/backup rw\n";
  DefaultTable t = Build(reordered, memory);
  ASSERT_EQ(t.drives.size(), 8u);
  EXPECT_EQ(t.drives[1].root, "/home");
  EXPECT_EQ(t.drives[2].root, "/mnt/nas");
  EXPECT_EQ(t.drives[3].root, "/run/media/alice/STICK");
  EXPECT_TRUE(t.drives[3].ready);
  // Not mounted now: still in the table, without a root; they keep their type.
  const Drive& dvd = t.drives[4];
  EXPECT_EQ(dvd.letter, 'G');
  EXPECT_FALSE(dvd.ready);
  EXPECT_EQ(dvd.type, kDriveCdrom);
  EXPECT_FALSE(t.drives[7].ready);
  EXPECT_EQ(t.drives[7].type, kDriveRamdisk);
}

TEST_F(Laptop, RemovableLetterFollowsASwappedMedium) {
  std::vector<RememberedDrive> memory = Build(kLaptop, {}).memory;
  const char* swapped =
      "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
      "30 22 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n"
      "50 22 8:33 / /run/media/alice/BACKUP2 rw - vfat /dev/sdc1 rw\n";
  DefaultTable t = Build(swapped, memory);
  // F: (the stick) and I: (the SD card) lost their media; the lowest removable letter takes
  // the new one, nothing else moves.
  std::optional<Drive> f, i;
  for (const Drive& d : t.drives) {
    if (d.letter == 'F') f = d;
    if (d.letter == 'I') i = d;
  }
  ASSERT_TRUE(f && i);
  EXPECT_EQ(f->root, "/run/media/alice/BACKUP2");
  EXPECT_TRUE(f->ready);
  EXPECT_FALSE(i->ready);
  EXPECT_EQ(i->type, kDriveRemovable);
  EXPECT_EQ(t.drives.size(), 8u);

  // The old stick comes back: it is new now, and I: is the one removable letter left
  // without its medium.
  std::string both = std::string(swapped) +
                     "51 22 8:17 / /run/media/alice/STICK rw - vfat /dev/sdb1 rw\n";
  DefaultTable back = Build(both, t.memory);
  ASSERT_EQ(back.drives.size(), 8u);
  EXPECT_EQ(back.drives[6].letter, 'I');
  EXPECT_EQ(back.drives[6].root, "/run/media/alice/STICK");
  EXPECT_EQ(back.drives[3].root, "/run/media/alice/BACKUP2");
}

TEST_F(Laptop, TwoNewMediaTakeNoRememberedLetter) {
  std::vector<RememberedDrive> memory = Build(kLaptop, {}).memory;
  const char* two =
      "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
      "50 22 8:33 / /run/media/alice/A rw - vfat /dev/sdc1 rw\n"
      "51 22 8:49 / /run/media/alice/B rw - vfat /dev/sdd1 rw\n";
  DefaultTable t = Build(two, memory);
  ASSERT_EQ(t.drives.size(), 10u);
  EXPECT_EQ(t.drives[8].letter, 'K');
  EXPECT_EQ(t.drives[8].root, "/run/media/alice/A");
  EXPECT_EQ(t.drives[9].letter, 'L');
  for (const Drive& d : t.drives)
    if (d.letter == 'F') {
      EXPECT_FALSE(d.ready);
    }
}

TEST(DefaultTable, LettersRunOutAtZ) {
  std::string mounts;
  for (int i = 0; i < 30; ++i)
    mounts += "1 1 0:" + std::to_string(100 + i) + " / /srv/v" + std::to_string(i) +
              " rw - ext4 /dev/x rw\n";
  DefaultTable t = BuildDefaultTable(ParseMountInfo(mounts), "/root", {}, "/nonexistent");
  ASSERT_EQ(t.drives.size(), 24u);  // C: and D: to Z:
  EXPECT_EQ(t.drives.back().letter, 'Z');
  EXPECT_EQ(t.drives.back().root, "/srv/v22");
}

TEST(DefaultTable, DrivesSectionRemembersLettersAndMappings) {
  TempDir dir;
  SettingsStore store(dir / "VeltBack.conf");
  store.WriteProfileString("Drives", "M", "/data/work");
  store.WriteProfileString("Drives", "N", "/data/share:remote");
  store.WriteProfileString("Drives", "C", "/elsewhere");  // C: is always the home
  store.WriteProfileString("Drives", "Bad", "/x");
  std::vector<Drive> drives = DefaultDrives(kContainer, "/root", store, "/nonexistent");
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[0].root, "/root");
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_FALSE(drives[1].mapped);
  EXPECT_EQ(drives[2].letter, 'M');
  EXPECT_TRUE(drives[2].mapped);
  EXPECT_TRUE(drives[2].ready);
  EXPECT_EQ(drives[3].type, kDriveRemote);
  EXPECT_TRUE(drives[3].typeGiven);
  // Reading the table writes nothing; the letters given now are stored when asked for.
  std::string before = ReadFile(dir / "VeltBack.conf");
  EXPECT_EQ(store.GetProfileString("Drives", "D", "none"), "none");
  ASSERT_TRUE(WriteDriveMemory(store, BuildDefaultTable(ParseMountInfo(kContainer), "/root",
                                                        ReadDriveMemory(store), "/nonexistent").memory));
  EXPECT_EQ(store.GetProfileString("Drives", "D"), "mount:/srv/data:fixed");
  EXPECT_EQ(store.GetProfileString("Drives", "Bad"), "/x");  // not ours: left alone
  // Read back and stored again, nothing changes.
  before = ReadFile(dir / "VeltBack.conf");
  DefaultDrives(kContainer, "/root", store, "/nonexistent");
  ASSERT_TRUE(WriteDriveMemory(store, BuildDefaultTable(ParseMountInfo(kContainer), "/root",
                                                        ReadDriveMemory(store), "/nonexistent").memory));
  EXPECT_EQ(ReadFile(dir / "VeltBack.conf"), before);
}

// A removable letter used as a source stays with its own medium: a stick swapped in takes the
// letter for the prompts, but the letter is not its own medium's, and the own medium, mounted
// anywhere, takes its letter back.
TEST_F(Laptop, ARemovableLetterKnowsItsOwnMedium) {
  MakeDirs(root_ / "dev/disk/by-uuid");
  WriteFile(root_ / "dev/sdc1", "");
  Link("../../sdb1", "dev/disk/by-uuid/1111-AAAA");
  Link("../../sdc1", "dev/disk/by-uuid/2222-BBBB");
  MakeDirs(root_ / "sys/dev/block/179:1");  // the SD card: no UUID, no label, a size
  WriteFile(root_ / "sys/dev/block/179:1/size", "62333952\n");
  std::vector<RememberedDrive> memory = Build(kLaptop, {}).memory;
  auto medium = [&](char letter) {
    for (const RememberedDrive& r : memory)
      if (r.letter == letter) return r.medium;
    return std::string("(none)");
  };
  EXPECT_EQ(medium('F'), "uuid:1111-AAAA");
  EXPECT_EQ(medium('I'), "label: size:31914983424");
  EXPECT_EQ(medium('D'), "");  // fixed volumes need none

  auto drive = [](const DefaultTable& t, char letter) {
    for (const Drive& d : t.drives)
      if (d.letter == letter) return d;
    return Drive{};
  };
  const std::string swapped =
      "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
      "50 22 8:33 / /run/media/alice/BACKUP2 rw - vfat /dev/sdc1 rw\n";
  DefaultTable t = Build(swapped, memory);
  Drive f = drive(t, 'F');
  EXPECT_EQ(f.root, "/run/media/alice/BACKUP2");  // a destination follows the swapped medium
  EXPECT_TRUE(f.ready);
  EXPECT_FALSE(f.ownMedium);                       // a source does not
  EXPECT_EQ(t.memory[2].medium, "uuid:1111-AAAA");

  // The own medium comes back at another mount point while the other is gone: F: goes with it.
  const std::string back = "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                           "51 22 8:17 / /run/media/alice/STICK1 rw - vfat /dev/sdb1 rw\n";
  DefaultTable again = Build(back, t.memory);
  f = drive(again, 'F');
  EXPECT_EQ(f.root, "/run/media/alice/STICK1");
  EXPECT_TRUE(f.ready && f.ownMedium);
  // The own medium back at the letter's mount point is its own again.
  DefaultTable home = Build(kLaptop, t.memory);
  f = drive(home, 'F');
  EXPECT_EQ(f.root, "/run/media/alice/STICK");
  EXPECT_TRUE(f.ready);
  EXPECT_TRUE(f.ownMedium);
}

TEST(DefaultTable, WhatGetsALetter) {
  struct Case {
    const char* point;
    const char* type;
    const char* source;
    bool letter;
  } cases[] = {
      {"/media/bob/USB", "vfat", "/dev/sdb1", true},
      {"/media", "ext4", "/dev/sdb1", false},
      {"/mnt", "ext4", "/dev/sdc1", true},
      {"/srv/www", "xfs", "/dev/sdd1", true},
      {"/home", "btrfs", "/dev/sda2", true},
      {"/home/bob/nfs", "nfs", "srv:/x", true},
      {"/net/srv/share", "cifs", "//srv/share", true},
      {"/var/nfs", "nfs", "srv:/x", false},
      {"/usr/local", "ext4", "/dev/sda3", false},
      {"/opt", "ext4", "/dev/sda4", false},
      {"/efi", "vfat", "/dev/sda1", false},
      {"/data", "ext4", "/dev/sde1", false},
      {"/mnt/iso", "iso9660", "/dev/loop3", false},
      {"/mnt/sq", "squashfs", "/dev/sdf", false},
      {"/mnt/auto", "autofs", "systemd-1", false},
      {"/mnt/ov", "overlay", "overlay", false},
  };
  for (const Case& c : cases) {
    MountEntry m;
    m.mountPoint = c.point;
    m.fsType = c.type;
    m.source = c.source;
    EXPECT_EQ(IsDataVolume(m), c.letter) << c.point << " " << c.type;
  }
}

TEST(MountTable, ParsesEscapesAndFindsTheHoldingMount) {
  auto mounts = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:2 / /mnt/my\\040disk\\134x rw shared:3 master:4 - ext4 /dev/sda2 rw\n"
      "3 1 8:3 / /mnt/my\\040disk\\134x rw - xfs /dev/sda3 rw\n"
      "4 1 8:3 / /mnt/m rw -\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/my disk\\x");
  EXPECT_EQ(mounts[1].source, "/dev/sda2");
  EXPECT_EQ(MountHolding(mounts, "/mnt/my disk\\x/a/b")->fsType, "xfs");  // the top one
  EXPECT_EQ(MountHolding(mounts, "/mnt/my disk")->fsType, "ext4");
  EXPECT_EQ(MountHolding(mounts, "/")->source, "/dev/sda1");
}

// The live table, through the environment.
class LiveTable : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("VELTBACK_CONFIG", dir_ / "VeltBack.conf").Unset("VELTBACK_DRIVES");
    env_.Set("HOME", dir_.path());
  }
  vbtest::ScopedEnv env_;
  TempDir dir_;
};

TEST_F(LiveTable, EnvironmentReplacesTheWholeTable) {
  env_.Set("VELTBACK_DRIVES", "E=" + dir_.path() + ":removable;c=/nonexistent/x");
  std::vector<Drive> drives = CurrentDrives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(DriveRoot('e'), dir_.path());
  EXPECT_FALSE(DriveRoot('D'));
  EXPECT_EQ(GetDriveType('E'), kDriveRemovable);
  EXPECT_EQ(GetDriveType('C'), kDriveNoRootDir);
  EXPECT_EQ(GetDriveType('Q'), kDriveNoRootDir);
  EXPECT_EQ(MapDrive('M', dir_.path()), MapResult::kTableFromEnvironment);
  // Changing the variable changes the table at once.
  env_.Set("VELTBACK_DRIVES", "C=/a;D=/b");
  EXPECT_EQ(DriveRoot('D'), "/b");
}

TEST_F(LiveTable, DefaultTableStartsWithTheHome) {
  std::vector<Drive> drives = CurrentDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].root, dir_.path());
  EXPECT_EQ(GetDriveType('C'), FolderDriveType(dir_.path()));
}

TEST_F(LiveTable, UserMapsAndUnmapsAFolder) {
  MakeDirs(dir_ / "work");
  std::vector<char> free = FreeDriveLetters();
  ASSERT_FALSE(free.empty());
  char letter = free.back();
  EXPECT_EQ(MapDrive('C', dir_ / "work"), MapResult::kLetterInUse);
  EXPECT_EQ(MapDrive('1', dir_ / "work"), MapResult::kBadLetter);
  EXPECT_EQ(MapDrive(letter, dir_ / "missing"), MapResult::kNotAFolder);
  EXPECT_EQ(MapDrive(letter, dir_ / "VeltBack.conf"), MapResult::kNotAFolder);
  EXPECT_EQ(UnmapDrive(letter), MapResult::kNotMapped);
  EXPECT_EQ(UnmapDrive('C'), MapResult::kNotMapped);

  ASSERT_EQ(MapDrive(static_cast<char>(letter + 32), dir_ / "work/", kDriveRemote),
            MapResult::kOk);
  EXPECT_EQ(DriveRoot(letter), dir_ / "work");
  EXPECT_EQ(GetDriveType(letter), kDriveRemote);
  ASSERT_EQ(MappedDrives().size(), 1u);
  EXPECT_EQ(MapDrive(letter, dir_ / "work"), MapResult::kLetterInUse);
  SettingsStore store(dir_ / "VeltBack.conf");
  EXPECT_EQ(store.GetProfileString("Drives", std::string(1, letter)), dir_ / "work:remote");

  ASSERT_EQ(UnmapDrive(letter), MapResult::kOk);
  EXPECT_FALSE(DriveRoot(letter));
  EXPECT_TRUE(MappedDrives().empty());
  EXPECT_EQ(store.GetProfileString("Drives", std::string(1, letter), "gone"), "gone");
}

// A mapped folder that was a mount point is not ready while nothing is mounted there: an
// unmounted share must not pass for an empty source, whose full run would empty the backup.
TEST(DefaultTable, AMappedMountPointIsReadyOnlyWhileMounted) {
  TempDir dir;
  SettingsStore store(dir / "VeltBack.conf");
  store.WriteProfileString("Drives", "M", "mapped-mount:/srv/data");
  store.WriteProfileString("Drives", "N", "mapped-mount:/data/nas:remote");
  std::vector<Drive> drives = DefaultDrives(kContainer, "/root", store, "/nonexistent");
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[2].letter, 'M');  // kContainer mounts /srv/data
  EXPECT_TRUE(drives[2].mapped);
  EXPECT_TRUE(drives[2].ready);
  EXPECT_EQ(drives[3].letter, 'N');
  EXPECT_TRUE(drives[3].mapped);
  EXPECT_FALSE(drives[3].ready);
  EXPECT_EQ(drives[3].type, kDriveRemote);
  EXPECT_EQ(store.GetProfileString("Drives", "N"), "mapped-mount:/data/nas:remote");
}

TEST_F(LiveTable, AFolderMappedWhileMountedIsNotReadyOnceUnmounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  const std::string point = dir_ / "share";
  MakeDirs(point);
  ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k"), 0);
  std::vector<char> free = FreeDriveLetters();
  ASSERT_FALSE(free.empty());
  const char letter = free.back();
  ASSERT_EQ(MapDrive(letter, point), MapResult::kOk);
  SettingsStore store(dir_ / "VeltBack.conf");
  EXPECT_EQ(store.GetProfileString("Drives", std::string(1, letter)), "mapped-mount:" + point);
  EXPECT_EQ(DriveRoot(letter), point);
  ASSERT_EQ(umount(point.c_str()), 0);
  EXPECT_FALSE(DriveRoot(letter));  // the bare mount-point folder is no drive
  ASSERT_EQ(MappedDrives().size(), 1u);  // still listed for Disconnect...
  EXPECT_EQ(UnmapDrive(letter), MapResult::kOk);
}

// A run holds the table: a mapping that another program writes into the settings file meanwhile
// is taken once the hold ends, while this program's own mappings and the mounts are seen at once.
TEST_F(LiveTable, AHeldTableTakesTheSettingsFileOnlyAfterTheHold) {
  MakeDirs(dir_ / "one");
  MakeDirs(dir_ / "two");
  MakeDirs(dir_ / "three");
  const std::string conf = dir_ / "VeltBack.conf";
  WriteFile(conf, "[Drives]\nM=" + dir_ / "one" + "\n");
  EXPECT_EQ(DriveRoot('M'), dir_ / "one");
  // A mount made or gone meanwhile (other tests mount tmpfs as root) makes a held table be read
  // again, settings file and all; such a moment is tried again, a hold that holds nothing never
  // passes.
  std::optional<std::string> seen;
  for (int attempt = 0; attempt < 5 && seen != dir_ / "one"; ++attempt) {
    WriteFile(conf, "[Drives]\nM=" + dir_ / "one" + "\n");
    DriveTableHold hold;
    EXPECT_EQ(DriveRoot('M'), dir_ / "one");
    WriteFile(conf, "[Drives]\nM=" + dir_ / "two" + "\n");
    seen = DriveRoot('M');
  }
  EXPECT_EQ(seen, dir_ / "one");
  {
    DriveTableHold hold;
    EXPECT_EQ(DriveRoot('M'), dir_ / "two");
    ASSERT_EQ(MapDrive('N', dir_ / "three"), MapResult::kOk);
    EXPECT_EQ(DriveRoot('N'), dir_ / "three");
    if (geteuid() == 0) {
      const std::string point = dir_ / "three";
      ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k"), 0);
      ASSERT_EQ(MapDrive('P', point), MapResult::kOk);
      EXPECT_EQ(DriveRoot('P'), point);
      ASSERT_EQ(umount(point.c_str()), 0);
      EXPECT_FALSE(DriveRoot('P')) << "an unmounted share is seen at once, held or not";
    }
  }
  // MapDrive wrote the whole section it read, the outside change included.
  EXPECT_EQ(DriveRoot('M'), dir_ / "two");
  EXPECT_EQ(DriveRoot('N'), dir_ / "three");
  // A hold that begins reads the file once more.
  WriteFile(conf, "[Drives]\nM=" + dir_ / "one" + "\n");
  DriveTableHold again;
  EXPECT_EQ(DriveRoot('M'), dir_ / "one");
}

TEST_F(LiveTable, FolderTypesFollowTheirFilesystem) {
  EXPECT_EQ(FolderDriveType(dir_ / "missing"), kDriveNoRootDir);
  std::vector<MountEntry> mounts = ParseMountInfo(ReadMountInfo());
  const MountEntry* shm = MountHolding(mounts, "/dev/shm");
  if (!shm || shm->fsType != "tmpfs") GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  std::string ram = "/dev/shm/veltback-test-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(ram.c_str(), 0700), 0);
  EXPECT_EQ(FolderDriveType(ram), kDriveRamdisk);
  rmdir(ram.c_str());
}

// The letters that the table reads are remembered by the backup program alone: a look at the
// table (veltzip with a DOS path) never creates or changes the settings file.
TEST_F(LiveTable, ReadingTheTableNeverWritesTheSettings) {
  const std::string conf = dir_ / "VeltBack.conf";
  CurrentDrives();
  FindDrive('D');
  DriveRoot('E');
  EXPECT_FALSE(Exists(conf));
  WriteFile(conf, "[Backup]\nCounter=5\n");
  CurrentDrives();
  EXPECT_EQ(ReadFile(conf), "[Backup]\nCounter=5\n");
  ASSERT_TRUE(RememberDriveLetters());
  SettingsStore store(conf);
  EXPECT_EQ(store.GetProfileString("Backup", "Counter"), "5");
  for (const Drive& d : CurrentDrives()) {
    if (d.letter != 'C' && !d.mapped) {
      EXPECT_NE(store.GetProfileString("Drives", std::string(1, d.letter)), "");
    }
  }
}

}  // namespace
}  // namespace vb
