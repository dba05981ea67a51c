// ZipRun as the backup engine calls it: one command line, DOS paths through the drive table, the
// source directory current for the calling thread only.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/host_path.h"
#include "platform/local_time.h"
#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"
#include "zip/dos_time.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

using vbtest::ReadFile;
using vbtest::WriteFile;

// An even number of seconds, because DOS times count in steps of two: an odd time could not come
// back from an entry unchanged.
constexpr int64_t kOld = 1600000000;

// Each test runs with C: and D: mapped into its own temporary folder and with C:\A\B as the
// current directory. Both the variable and the directory outlive a test object, so TearDown has to
// put them back.
class ZipRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "c/A/B";
    dst_ = dir_ / "d";
    vbtest::MakeDirs(src_);
    vbtest::MakeDirs(dst_ + "/BAK_C/A/B");
    // The drive table must be set before SetCurrentDirectory below, which is given a DOS path:
    // C:\A\B is then src_, and D:\x.zip is x.zip in dst_.
    setenv("VELTBACK_DRIVES", ("C=" + dir_ / "c" + ";D=" + dst_).c_str(), 1);
    for (const char* n : {"one.txt", "two.doc", "skip.tmp", "$backup.inc"}) {
      WriteFile(src_ + "/" + n, std::string("data of ") + n);
      vbtest::SetMtime(src_ + "/" + n, kOld);
    }
    process_ = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectory("C:\\A\\B"));
  }
  void TearDown() override {
    SetCurrentDirectory(process_);
    unsetenv("VELTBACK_DRIVES");
  }
  // ZipRun takes a writable buffer, so the line comes in by value and the copy is handed over; a
  // string literal could not be.
  int Run(std::string line, const char* exclusions = nullptr, const char* inclusions = nullptr) {
    return ZipRun(line.data(), exclusions, inclusions);
  }
  // Sorted, so that tests compare which entries there are and not their order. An archive that
  // cannot be opened gives an empty list.
  std::vector<std::string> Names(const std::string& archive) {
    std::vector<std::string> names;
    for (const auto& e : vbtest::ReadRaw(archive).entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  vbtest::TempDir dir_;
  std::string src_, dst_, process_;
};

TEST_F(ZipRunTest, TheBackupEnginesLineArchivesTheSourceDirectory) {
  WriteFile(src_ + "/excl", "*.tmp\n");
  const std::string archive = dst_ + "/BAK_C/A/B/$backup.zip";
  // Five files are in the directory. The list in excl drops skip.tmp and the exclusions argument
  // drops two.doc, which leaves three. The inclusions end in a semicolon, and the empty name after
  // it must do no harm.
  EXPECT_EQ(Run("zip.exe -q -6  -u -a  -S -x@excl \"D:\\BAK_C\\A\\B\\$backup.zip\" \"*.*\"", "*.doc", "$backup.*;"), 0);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"$backup.inc", "excl", "one.txt"}));
  EXPECT_EQ(CurrentDirectory(), src_);  // the run never moved it
  EXPECT_NE(CurrentDirectory(), process_);
  vbtest::ReadersVerdict v = vbtest::CheckWithReaders(archive, src_, false, "python,7zz");
  EXPECT_TRUE(v.ok) << v.output;
  // Nothing changed: 12, the archive left alone.
  std::string before = ReadFile(archive);
  EXPECT_EQ(Run("zip.exe -q -6  -u -a  -S -x@excl \"D:\\BAK_C\\A\\B\\$backup.zip\" \"*.*\"", "*.doc", "$backup.*;"), 12);
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_TRUE(vbtest::TempArchives(dst_ + "/BAK_C/A/B").empty());
}

TEST_F(ZipRunTest, ClearingTheArchiveBitChangesOnlyFilesThatCarrySambasAttribute) {
  const char value[] = "0x20";
  // The length 4 leaves out the terminating zero: the attribute holds just the text 0x20, the
  // archive bit.
  if (setxattr((src_ + "/one.txt").c_str(), "user.DOSATTRIB", value, 4, 0) != 0)
    GTEST_SKIP() << "this filesystem keeps no user extended attributes";
  EXPECT_EQ(Run("zip -q -0 -a \"D:\\x.zip\" \"*.txt\""), 0);
  char buffer[16] = {};
  ASSERT_GT(getxattr((src_ + "/one.txt").c_str(), "user.DOSATTRIB", buffer, sizeof buffer), 0);
  // With 0x20 cleared no bit is left, so the text is 0x0. The zeroed buffer ends the string, as
  // getxattr adds no terminator.
  EXPECT_STREQ(buffer, "0x0");
  EXPECT_LT(getxattr((src_ + "/two.doc").c_str(), "user.DOSATTRIB", buffer, sizeof buffer), 0);
}

TEST_F(ZipRunTest, InclusionListNamesThatLeaveTheDirectoryAreRefused) {
  WriteFile(dir_ / "c/A/secret", "outside");
  // The first two names both lead to the secret file, which exists, so its absence below comes
  // from the refusal. Refused names do not fail the run: the code is still 0.
  EXPECT_EQ(Run("zip -q \"D:\\x.zip\" \"one.txt\"", nullptr, "../secret;C:\\A\\secret;/etc/hostname"), 0);
  EXPECT_EQ(Names(dst_ + "/x.zip"), std::vector<std::string>{"one.txt"});
}

TEST_F(ZipRunTest, DeleteGrowMoveAndSinceDate) {
  const std::string archive = dst_ + "/x.zip";
  ASSERT_EQ(Run("zip -q \"D:\\x.zip\" \"*.*\""), 0);
  // -d removes entries by pattern, the files stay.
  EXPECT_EQ(Run("zip -q -d \"D:\\x.zip\" \"*.tmp\""), 0);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"$backup.inc", "one.txt", "two.doc"}));
  EXPECT_TRUE(vbtest::Exists(src_ + "/skip.tmp"));
  // -g appends in place: the old entries stay where they were.
  auto before = vbtest::ReadRaw(archive);
  WriteFile(src_ + "/added.txt", "appended");
  vbtest::SetMtime(src_ + "/added.txt", kOld);
  EXPECT_EQ(Run("zip -q -g \"D:\\x.zip\" \"added.txt\""), 0);
  auto grown = vbtest::ReadRaw(archive);
  ASSERT_EQ(grown.entries.size(), 4u);
  // Raw bytes are compared by position: the three old entries come first and the appended one is
  // the fourth.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(grown.entries[i].raw, before.entries[i].raw);
  vbtest::ReadersVerdict v = vbtest::CheckWithReaders(archive, "", false, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
  // -t: a file last changed before the date stays out even when adding.
  EXPECT_EQ(Run("zip -q -t 010125 \"D:\\t.zip\" \"*.*\""), 12);
  EXPECT_FALSE(vbtest::Exists(dst_ + "/t.zip"));
  // -m moves: the files are gone once their entries are in.
  EXPECT_EQ(Run("zip -q -m \"D:\\m.zip\" \"*.doc\""), 0);
  EXPECT_FALSE(vbtest::Exists(src_ + "/two.doc"));
  EXPECT_EQ(Names(dst_ + "/m.zip"), std::vector<std::string>{"two.doc"});
  // -o gives the archive its latest entry's time.
  EXPECT_EQ(Run("zip -q -o \"D:\\o.zip\" \"one.txt\""), 0);
  struct stat st;
  ASSERT_EQ(stat((dst_ + "/o.zip").c_str(), &st), 0);
  // The time went through the entry's DOS time and came back; kOld is even, so nothing is lost to
  // rounding.
  EXPECT_EQ(st.st_mtime, kOld);
}

TEST_F(ZipRunTest, RepairReadsAnArchiveWhoseDirectoryIsGone) {
  ASSERT_EQ(Run("zip -q \"D:\\x.zip\" \"one.txt\""), 0);
  std::string bytes = ReadFile(dst_ + "/x.zip");
  size_t central = bytes.find("PK\x01\x02");
  // The cut falls at the first central header, so the local record stays whole while the directory
  // and the end record are gone.
  WriteFile(dst_ + "/x.zip", bytes.substr(0, central) + "garbage");
  EXPECT_EQ(Run("zip -q -u \"D:\\x.zip\" \"one.txt\""), 3);
  WriteFile(src_ + "/one.txt", "newer");
  vbtest::SetMtime(src_ + "/one.txt", kOld + 10);
  // Without -F the same archive gave 3. Now the entry must be found from its local record, and as
  // one.txt is 10 seconds newer it is replaced, which the comparison with src_ confirms.
  EXPECT_EQ(Run("zip -q -F -u \"D:\\x.zip\" \"one.txt\""), 0);
  vbtest::ReadersVerdict v = vbtest::CheckWithReaders(dst_ + "/x.zip", src_, false, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
}

}  // namespace
}  // namespace vb
