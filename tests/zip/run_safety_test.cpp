// A run that is stopped, killed, limited or raced leaves the archive whole and nothing behind:
// signals, stale and planted temporary archives, a file size limit, an archive swapped while it
// is read, an append in place killed halfway.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

// Bytes that do not compress.
std::string Noise(size_t size) {
  std::string noise;
  for (uint32_t x = 1; noise.size() < size;) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 16);
  }
  return noise;
}

class RunSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    MakeDirs(src_);
    WriteFile(src_ + "/a.txt", std::string(3000, 'a'));
    WriteFile(src_ + "/b.txt", "bravo bravo");
    SetMtime(src_ + "/a.txt", kOld);
    SetMtime(src_ + "/b.txt", kOld);
    ASSERT_EQ(Veltzip(src_, {"-q", "a.zip", "a.txt", "b.txt"}).exitCode, 0);
    good_ = ReadFile(src_ + "/a.zip");
    WriteFile(src_ + "/c.txt", "charlie");  // so that an update has work to do
  }
  TempDir dir_;
  std::string src_, good_;
};

TEST_F(RunSafety, ASignalThatEndsTheRunTakesTheTemporaryArchiveWithIt) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::vector<std::string> whileWriting;
    StoppedRun r = VeltzipStoppedAt(src_, {"-q", "-u", "a.zip", "*.txt"}, "temp-archive-created", [&](pid_t pid) {
      whileWriting = TempArchives(src_);
      kill(pid, sig);
    });
    ASSERT_TRUE(r.stopped) << r.result.err;
    EXPECT_EQ(whileWriting.size(), 1u);
    EXPECT_EQ(r.result.exitCode, 128 + sig) << r.result.err;
    EXPECT_TRUE(TempArchives(src_).empty());
    EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  }
}

TEST_F(RunSafety, ALaterRunRemovesOnlyTheTemporaryArchivesNoRunHoldsLocked) {
  // One run is stopped while it writes; another run of the same folder must leave its file
  // alone. Killed, it leaves the file behind, and the next run removes it.
  std::vector<std::string> held, afterOther;
  StoppedRun r = VeltzipStoppedAt(src_, {"-q", "-u", "a.zip", "*.txt"}, "temp-archive-created", [&](pid_t pid) {
    held = TempArchives(src_);
    WriteFile(src_ + "/d.txt", "delta");
    CommandResult other = Veltzip(src_, {"-q", "-u", "a.zip", "d.txt"});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    afterOther = TempArchives(src_);
    kill(pid, SIGKILL);
  });
  ASSERT_TRUE(r.stopped) << r.result.err;
  EXPECT_EQ(r.result.exitCode, 128 + SIGKILL);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(afterOther, held) << "a run removed the temporary archive of a run still writing it";
  EXPECT_EQ(TempArchives(src_), held);
  // The next run that writes the archive clears the folder.
  WriteFile(src_ + "/e.txt", "echo");
  CommandResult next = Veltzip(src_, {"-q", "-u", "a.zip", "e.txt"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(TempArchives(src_).empty());
  RawArchive a = ReadRaw(src_ + "/a.zip");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.entries.size(), 4u);  // a, b, d, e
}

TEST_F(RunSafety, TemporaryNamesAreNotForeseeable) {
  // The 26 names a run once took from its thread id (the process id for veltzip's one thread),
  // planted as links before the program starts in the same process.
  const std::string script =
      "for l in a b c d e f g h i j k l m n o p q r s t u v w x y z; do "
      "ln -s /nonexistent \"_Z$l$(printf %05d $(($$ % 100000)))\"; done; exec \"$0\" -q -u a.zip '*.txt'";
  CommandOptions o;
  o.workDir = src_;
  CommandResult r = RunCommand({"sh", "-c", script, BuiltProgram("bin/veltzip")}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TempArchives(src_).size(), 26u) << "the planted names were touched";
  EXPECT_EQ(ReadRaw(src_ + "/a.zip").entries.size(), 3u);

  // Names keep their form, "_Z", a letter, five digits, and differ from run to run.
  const std::vector<std::string> planted = TempArchives(src_);
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    StoppedRun s = VeltzipStoppedAt(src_, {"-q", "a.zip", "c.txt"}, "temp-archive-created", [&](pid_t) {
      for (const std::string& n : TempArchives(src_)) {
        if (std::find(planted.begin(), planted.end(), n) != planted.end()) continue;
        EXPECT_TRUE(std::regex_match(n, std::regex("_Z[a-z][0-9]{5}"))) << n;
        names.insert(n);
      }
    });
    EXPECT_EQ(s.result.exitCode, 0) << s.result.err;
  }
  EXPECT_GE(names.size(), 4u);
}

TEST_F(RunSafety, AFileSizeLimitIsAFullDestination) {
  // ulimit -f: the write fails with EFBIG instead of the signal ending the program.
  WriteFile(src_ + "/big.bin", std::string(600 * 1024, 'x'));
  CommandOptions o;
  o.workDir = src_;
  CommandResult r = RunCommand({"sh", "-c", "ulimit -f 200; exec \"$0\" -q -0 -u a.zip '*.*'", BuiltProgram("bin/veltzip")}, o);
  EXPECT_EQ(r.exitCode, 14) << r.err;
  EXPECT_NE(r.err.find("Output file write failure"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  EXPECT_TRUE(TempArchives(src_).empty());
}

TEST_F(RunSafety, EntriesAreCopiedFromTheArchiveThatWasRead) {
  // Between reading the archive and copying its entries, another archive takes its name. The
  // entries read are copied from the file read, never from bytes of the other one.
  WriteFile(dir_ / "other.txt", std::string(5000, 'o'));
  ASSERT_EQ(Veltzip(dir_.path(), {"-q", "-0", "other.zip", "other.txt"}).exitCode, 0);
  StoppedRun r = VeltzipStoppedAt(src_, {"-q", "-u", "a.zip", "*.txt"}, "archive-read", [&](pid_t) {
    ASSERT_EQ(rename((dir_ / "other.zip").c_str(), (src_ + "/a.zip").c_str()), 0);
  });
  ASSERT_TRUE(r.stopped) << r.result.err;
  EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
  MakeDirs(dir_ / "expect");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    WriteFile(dir_ / ("expect/" + std::string(name)), ReadFile(src_ + "/" + name));
  ReadersVerdict v = CheckWithReaders(src_ + "/a.zip", dir_ / "expect", true);
  EXPECT_TRUE(v.ok) << v.output;
}

TEST_F(RunSafety, RepairRecoversTheEntriesBeforeAnAppendInPlaceThatWasKilled) {
  // -g writes the new entry over the old directory; killed halfway, the archive has neither
  // directory nor a whole last entry. Repair gives back every entry before it.
  WriteFile(src_ + "/big.bin", Noise(3u << 20));
  for (const char* level : {"-6", "-0"}) {
    SCOPED_TRACE(level);
    WriteFile(src_ + "/a.zip", good_);
    CommandOptions kill;
    kill.env["VELTBACK_TEST_WRITE_FAULT"] = "KILL:/a.zip:" + std::to_string(600 * 1024);
    CommandResult r = Veltzip(src_, {"-q", level, "-g", "a.zip", "big.bin"}, kill);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
    ASSERT_NE(ReadRaw(src_ + "/a.zip").code, 0) << "the kill left a readable archive: nothing to repair";
    const std::string damaged = ReadFile(src_ + "/a.zip");
    for (const std::vector<std::string>& repair :
         {std::vector<std::string>{"-F", "a.zip"}, {"-q", "-F", "a.zip"}, {"-q", "-FF", "a.zip"}}) {
      SCOPED_TRACE(repair[repair.size() - 2]);
      WriteFile(src_ + "/a.zip", damaged);
      r = Veltzip(src_, repair);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      RawArchive a = ReadRaw(src_ + "/a.zip");
      EXPECT_EQ(a.code, 0);
      ASSERT_EQ(a.entries.size(), 2u);
      EXPECT_EQ(a.entries[0].name, "a.txt");
      EXPECT_EQ(a.entries[1].name, "b.txt");
      MakeDirs(dir_ / "expect");
      WriteFile(dir_ / "expect/a.txt", ReadFile(src_ + "/a.txt"));
      WriteFile(dir_ / "expect/b.txt", ReadFile(src_ + "/b.txt"));
      ReadersVerdict v = CheckWithReaders(src_ + "/a.zip", dir_ / "expect", true, "python,bsdtar");
      EXPECT_TRUE(v.ok) << v.output;
    }
  }
}

TEST_F(RunSafety, ASignalDuringAnAppendInPlaceGivesTheArchiveBackAsItWas) {
  // Stopped after the new entry's first half MiB went over the old directory, then ended by a
  // signal: the old directory and end record are put back and the file cut after them.
  WriteFile(src_ + "/big.bin", Noise(3u << 20));
  for (const char* level : {"-0", "-1"}) {
    SCOPED_TRACE(level);
    CommandOptions o;
    o.env["VELTBACK_TEST_WRITE_FAULT"] = "STOP:/a.zip:" + std::to_string(512 * 1024);
    std::string whileStopped;
    StoppedRun r = VeltzipStoppedAt(src_, {"-q", level, "-g", "a.zip", "big.bin"}, "none", [&](pid_t pid) {
      whileStopped = ReadFile(src_ + "/a.zip");
      kill(pid, SIGTERM);
    }, o);
    ASSERT_TRUE(r.stopped) << r.result.err;
    EXPECT_NE(whileStopped, good_) << "the stop came before the archive was written to";
    EXPECT_EQ(r.result.exitCode, 128 + SIGTERM) << r.result.err;
    EXPECT_TRUE(ReadFile(src_ + "/a.zip") == good_) << "the archive is not the old one";
  }
}

TEST_F(RunSafety, ADateOptionWithoutItsDateWritesToStandardOutput) {
  // "a.zip -t": the word waiting for its date makes standard output the archive, with standard
  // input as its one entry "-"; the archive read first is neither copied nor touched.
  CommandOptions o;
  o.input = "from standard input";
  CommandResult r = Veltzip(src_, {"a.zip", "-t"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  WriteFile(dir_ / "out.zip", r.out);
  RawArchive out = ReadRaw(dir_ / "out.zip");
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].name, "-");
  EXPECT_EQ(out.entries[0].uncompressedSize, o.input.size());
  ReadersVerdict v = CheckWithReaders(dir_ / "out.zip", "", false, "python");
  EXPECT_TRUE(v.ok) << v.output;
}

}  // namespace
}  // namespace vbtest
