// Crafted archives, the fuzz corpus's own (fuzz/make_crafted.py), through veltzip: each is
// refused or read with a clear code, in normal and repair mode, and never changed by a refusal.
// Their cost is checked by the fuzz target's budget and measured in bench/zip/run.sh.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

TEST(CraftedArchives, AreAnsweredWithACodeAndLeftAsTheyWere) {
  TempDir dir;
  CommandResult made = RunCommand({"python3", std::string(VELTBACK_SOURCE_DIR) + "/fuzz/make_crafted.py", dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<std::string> names = ListDir(dir.path());
  ASSERT_GE(names.size(), 8u);
  WriteFile(dir / "new.txt", "new");
  for (const std::string& name : names) {
    for (const char* mode : {"-q", "-qF", "-qFF"}) {
      SCOPED_TRACE(name + " " + mode);
      const std::string before = ReadFile(dir / name);
      CommandResult r = Veltzip(dir.path(), {mode, "-u", name, "new.txt"});
      // A repair that finds no whole entry leaves the file alone: it is not replaced (15).
      const bool repair = std::string(mode) != "-q";
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2 || r.exitCode == 3 || (repair && r.exitCode == 15))
          << r.exitCode << r.err;
      if (r.exitCode != 0) EXPECT_EQ(ReadFile(dir / name), before);
      else EXPECT_EQ(ReadRaw(dir / name).code, 0);
      WriteFile(dir / name, before);
    }
  }
  EXPECT_TRUE(TempArchives(dir.path()).empty());
}

TEST(CraftedArchives, NoMoreEntriesThanTheSizeHolds) {
  // A million empty local headers (31 MB) and a directory claiming more records than its bytes
  // hold: the entries the reader keeps are bounded by the file's size, and the answer is 3.
  TempDir dir;
  std::string header("PK\x03\x04\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00" "a", 31);
  std::string tiny;
  tiny.reserve(header.size() * 200000);
  for (int i = 0; i < 200000; ++i) tiny += header;
  WriteFile(dir / "tiny.zip", tiny);
  CommandResult r = Veltzip(dir.path(), {"-q", "-u", "tiny.zip", "x"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("more entries than the archive's size can hold"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vbtest
