// Archives made by other tools are read, updated, and copied entry by entry unchanged.
#include <gtest/gtest.h>

#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

TEST(ForeignArchives, AreUpdatedWithTheirUnchangedEntriesCopiedByteForByte) {
  TempDir dir;
  std::string src = dir / "src", made = dir / "made";
  MakeDirs(src);
  WriteFile(src + "/a.txt", "alpha alpha alpha alpha alpha\n");
  std::string numbers;
  for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
  WriteFile(src + "/b.txt", numbers);
  std::string binary(5000, '\0');
  // The multiplier scatters successive indexes and the shift picks higher bits, so the bytes look
  // mixed yet are the same on every run.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 11);
  WriteFile(src + "/c.bin", binary);
  // Equal old times before the archives are made, so that afterwards a.txt alone is newer than its
  // entry.
  for (const char* n : {"a.txt", "b.txt", "c.bin"}) SetMtime(src + "/" + n, kOld);
  CommandResult made_ = RunCommand({"python3", std::string(VELTBACK_SOURCE_DIR) + "/tests/zip/make_foreign.py",
                                    src, made, "a.txt", "b.txt", "c.bin"});
  ASSERT_EQ(made_.exitCode, 0) << made_.err;

  WriteFile(src + "/a.txt", "alpha, changed since\n");
  // A fixed time 1000 seconds past the entry's, well beyond the two-second step of a DOS time, so
  // -u counts a.txt as changed.
  SetMtime(src + "/a.txt", kOld + 1000);
  for (const char* archive : {"py.zip", "pydd.zip", "pypre.zip", "pyz64.zip", "bsdtar.zip", "7zz.zip", "jar.zip"}) {
    SCOPED_TRACE(archive);
    std::string path = src + "/" + archive;
    WriteFile(path, ReadFile(made + "/" + archive));
    RawArchive before = ReadRaw(path);
    ASSERT_EQ(before.code, 0);
    // -0 makes the replaced entry stored, while b.txt and c.bin must keep whatever method the
    // other tool chose.
    CommandResult r = Veltzip(src, {"-q", "-0", "-u", archive, "a.txt", "b.txt", "c.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RawArchive after = ReadRaw(path);
    ASSERT_EQ(after.code, 0);
    // The loop indexes both lists with the same i, so a differing count has to end the test here.
    ASSERT_EQ(after.entries.size(), before.entries.size());
    EXPECT_EQ(after.preamble, before.preamble);
    for (size_t i = 0; i < before.entries.size(); ++i) {
      const RawEntry& b = before.entries[i];
      const RawEntry& a = after.entries[i];
      EXPECT_EQ(a.name, b.name);
      if (b.name == "a.txt") {
        EXPECT_EQ(a.method, 0);
        // The new text with its newline is 21 bytes; the old one was 30.
        EXPECT_EQ(a.uncompressedSize, 21u);
      } else {
        EXPECT_EQ(a.raw, b.raw) << b.name;
        EXPECT_EQ(a.centralExtra, b.centralExtra) << b.name;
      }
    }
    ReadersVerdict v = CheckWithReaders(path);
    EXPECT_TRUE(v.ok) << v.output;
  }
  // The preamble stays in front.
  EXPECT_EQ(ReadFile(src + "/pypre.zip").substr(0, 1000), std::string(1000, '#'));
}

}  // namespace
}  // namespace vbtest
