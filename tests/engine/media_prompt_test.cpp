// The media prompts' loop on a real small filesystem typed removable: full, not empty, not
// ready, and the too-many-files decision on a second overflow of one directory.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include "engine/job_runner.h"
#include "tests/engine/recording_run.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::PromptStep;
using vbtest::RecordingRun;
using vbtest::TempDir;

void WriteRandomFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(path, std::ios::binary) << data;
}

class MediaPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    MakeDirs(medium_);
    if (!Mount()) GTEST_SKIP() << "cannot mount a tmpfs here";
    setenv("VELTBACK_DRIVES", ("C=" + tmp_ / "c" + ";D=" + medium_ + ":removable").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELTBACK_DRIVES");
    if (mounted_) umount2(medium_.c_str(), MNT_DETACH);
  }
  bool Mount() {
    mounted_ = mount("tmpfs", medium_.c_str(), "tmpfs", 0, "size=512k") == 0;
    return mounted_;
  }
  void Unmount() {
    umount2(medium_.c_str(), 0);
    mounted_ = false;
  }
  void EmptyMedium() {
    for (auto& e : std::filesystem::directory_iterator(medium_)) std::filesystem::remove_all(e);
  }

  TempDir tmp_;
  std::string medium_ = tmp_ / "medium";
  bool mounted_ = false;
};

TEST_F(MediaPromptTest, AsksForAnEmptyMediumUntilThereIsOne) {
  // One directory below the other, so the walk's order is fixed: A fits an empty medium but not
  // beside the filler, B fits only once the medium is emptied, C never fits.
  std::string c = tmp_ / "c";
  MakeDirs(c + "/A/B/C");
  WriteRandomFile(c + "/A/a.bin", 360 * 1024, 1);
  WriteRandomFile(c + "/A/B/b.bin", 360 * 1024, 2);
  WriteRandomFile(c + "/A/B/C/c.bin", 700 * 1024, 3);
  WriteRandomFile(medium_ + "/filler.bin", 300 * 1024, 4);

  RecordingRun run({"Backup: C: --> D:, "});
  run.script = {
      // A overflows: Retry without changing the medium, which still holds files.
      {"The Destination Disk is Full:", nullptr, kIdOk},
      // The medium is taken out: not ready.
      {"The destination disk is not Empty:", [&] { Unmount(); std::filesystem::remove(medium_); }, kIdOk},
      // A new empty medium goes in: A is backed up again, onto it.
      {"The destination disk is not Ready:", [&] { MakeDirs(medium_); Mount(); }, kIdOk},
      // B overflows beside A: emptied, then B is backed up.
      {"The Destination Disk is Full:", [&] { EmptyMedium(); }, kIdOk},
      // C overflows an empty medium twice: the second time decides.
      {"The Destination Disk is Full:", [&] { EmptyMedium(); }, kIdOk},
      {"The Destination Disk is Full:", [&] { EmptyMedium(); }, kIdOk},
      {"\nThere are too many files into the source directory:", nullptr, kIdCancel},
  };
  RunJobs(run);

  EXPECT_TRUE(run.unexpected.empty()) << run.unexpected.front();
  EXPECT_TRUE(run.script.empty()) << run.script.size() << " prompts not shown";
  ASSERT_EQ(run.prompts.size(), 7u);
  EXPECT_EQ(run.prompts[0].message,
            "The Destination Disk is Full:\n\nPlease insert a new empty and formatted media !\n"
            "Pressing the Cancel button you will skip the current Job:\n\nC:\\A\n");
  EXPECT_EQ(run.prompts[0].cancelCaption, "Skip");
  EXPECT_EQ(run.prompts[1].cancelCaption, "Ignore");
  EXPECT_EQ(run.prompts[2].cancelCaption, "Terminate");
  EXPECT_EQ(run.prompts[6].message,
            "\nThere are too many files into the source directory:\n\nC:\\A\\B\\C\n\n"
            "The resulting output archive could not fit into the\nselected destination drive.\n");
  EXPECT_TRUE((run.reports == std::vector<std::string>{"Created: D:\\BAK_C\\A\\$backup.zip",
                                                       "Created: D:\\BAK_C\\A\\B\\$backup.zip"}));
  EXPECT_TRUE(run.m_bAbort);
  // Every answer is in the log.
  EXPECT_EQ(run.logs.size(), 7u);
  EXPECT_EQ(run.logs[0], "Disk Error: The Destination Disk is Full: C:\\A : Retry");
  EXPECT_EQ(run.logs[6],
            "Disk Error: There are too many files into the source directory: C:\\A\\B\\C : Terminate");
}

TEST_F(MediaPromptTest, CancelSkipsTheDirectoryAndTheWalkGoesOn) {
  std::string c = tmp_ / "c";
  MakeDirs(c + "/Big/Small");
  WriteRandomFile(c + "/Big/big.bin", 700 * 1024, 5);
  WriteRandomFile(c + "/Big/Small/s.bin", 1000, 6);
  RecordingRun run({"Backup: C: --> D:, "});
  run.script = {{"The Destination Disk is Full:", nullptr, kIdCancel}};
  RunJobs(run);
  EXPECT_TRUE(run.script.empty());
  EXPECT_FALSE(run.m_bAbort);
  EXPECT_TRUE(run.m_bErrorsFound);  // a skipped directory is an error of the run
  EXPECT_TRUE(run.reports == std::vector<std::string>{"Created: D:\\BAK_C\\Big\\Small\\$backup.zip"});
}

}  // namespace
}  // namespace vb
