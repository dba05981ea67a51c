// Failures told as they are: a medium that fails is not a full one, a write that makes no
// progress is an error and no wait, a list that cannot be read to its end is no shorter list.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

class WriteErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    MakeDirs(src_);
    WriteFile(src_ + "/a.txt", std::string(3000, 'a'));
    SetMtime(src_ + "/a.txt", kOld);
    ASSERT_EQ(Veltzip(src_, {"-q", "a.zip", "a.txt"}).exitCode, 0);
    good_ = ReadFile(src_ + "/a.zip");
    WriteFile(src_ + "/b.txt", std::string(200000, 'b'));
  }
  static CommandOptions Fault(const std::string& fault) {
    CommandOptions o;
    o.env["VELTBACK_TEST_WRITE_FAULT"] = fault;
    return o;
  }
  TempDir dir_;
  std::string src_, good_;
};

TEST_F(WriteErrors, AnIoErrorWhileCompressingIsAWriteFailureAndNothingStays) {
  // The temporary archive fails with EIO once its first bytes are written: inside the entry
  // data, deflated and stored. The code is 14 as for a full disk; only the caller's question
  // (ZipLastWriteError) tells the two apart, which the backup run's tests show.
  for (const char* level : {"-6", "-0"}) {
    SCOPED_TRACE(level);
    CommandResult r = Veltzip(src_, {"-q", level, "-u", "a.zip", "*.txt"}, Fault("EIO:/_Z:100"));
    EXPECT_EQ(r.exitCode, 14) << r.err;
    EXPECT_NE(r.err.find("Output file write failure"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
    EXPECT_TRUE(TempArchives(src_).empty());
  }
}

TEST_F(WriteErrors, AWriteThatMakesNoProgressIsAnErrorNotAWait) {
  // write() answering 0 once looped for ever. The archive and a copy-only run both end.
  CommandResult r = RunCommand({"timeout", "30", BuiltProgram("bin/veltzip"), "-q", "-u", "a.zip", "*.txt"},
                               [&] {
                                 CommandOptions o = Fault("ZERO:/_Z");
                                 o.workDir = src_;
                                 return o;
                               }());
  EXPECT_EQ(r.exitCode, 14) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  EXPECT_TRUE(TempArchives(src_).empty());

  MakeDirs(dir_ / "copies");
  CommandOptions o = Fault("ZERO:/copies/");
  o.workDir = src_;
  r = RunCommand({"timeout", "30", BuiltProgram("bin/veltzip"), "-q", "-C", "-u", dir_ / "copies/", "b.txt"}, o);
  EXPECT_EQ(r.exitCode, 15) << r.err;
  EXPECT_EQ(ListDir(dir_ / "copies"), std::vector<std::string>{});
}

TEST_F(WriteErrors, AListThatFailsToReadEndsTheRunWithEleven) {
  // /proc/self/mem is a regular file whose first bytes cannot be read (EIO): a list file linked
  // to it.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  ASSERT_EQ(symlink("/proc/self/mem", (src_ + "/names.lst").c_str()), 0);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-q", "-u", "a.zip", "@names.lst"}, {"-q", "-u", "-x@names.lst", "a.zip", "*.txt"}}) {
    SCOPED_TRACE(words[2]);
    CommandResult r = Veltzip(src_, words);
    EXPECT_EQ(r.exitCode, 11) << r.err;
    EXPECT_NE(r.err.find("Input file read failure"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  }
  // Standard input on a directory: every read fails (EISDIR).
  CommandOptions o;
  o.workDir = src_;
  CommandResult r = RunCommand({"sh", "-c", "exec \"$0\" -q -u a.zip -@ < /", BuiltProgram("bin/veltzip")}, o);
  EXPECT_EQ(r.exitCode, 11) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  EXPECT_TRUE(TempArchives(src_).empty());
}

TEST_F(WriteErrors, ANameTooLongOnStandardInputIsRefused) {
  // Names up to the system's path limit are taken; a longer one ends the run with 16 rather
  // than ending the names there.
  CommandOptions o;
  o.input = "b.txt " + std::string(4096, 'n') + " a.txt\n";
  CommandResult r = Veltzip(src_, {"-q", "-u", "a.zip", "-@"}, o);
  EXPECT_EQ(r.exitCode, 16) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  o.input = "b.txt " + std::string(2000, 'n') + "\n";
  r = Veltzip(src_, {"-q", "-u", "a.zip", "-@"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("name not matched: nnnn"), std::string::npos) << r.err;
  EXPECT_EQ(ReadRaw(src_ + "/a.zip").entries.size(), 2u);
}

}  // namespace
}  // namespace vbtest
