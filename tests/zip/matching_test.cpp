/*
 * Checks the building blocks of a zip run by direct calls, without starting the program: matching
 * names against patterns, turning paths into entry names, packing times, suffix lists, checksums
 * and line-end translation. Most checks compare a result with a literal. The checksum is also
 * computed by two routes that must agree, and file input is read back through a helper that
 * compares the reported total with the bytes delivered. The time test changes the process's time
 * zone and clears it at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"
#include "zip/compress_entry.h"
#include "zip/crc32.h"
#include "zip/dos_time.h"
#include "zip/entry_input.h"
#include "zip/run_state.h"
#include "zip/stored_names.h"
#include "zip/wildcard.h"

#include <fcntl.h>
#include <unistd.h>

namespace vb {
namespace {

TEST(Wildcard, MatchesLikeTheEngine) {
  struct Case { const char* pattern; const char* name; bool match; };
  // Static, since the table keeps only the pointer from c_str(). With 200 letters and no 'b' the
  // seven-star pattern cannot match, and a matcher trying every split between the stars would
  // practically never finish.
  static const std::string kLongName(200, 'a');
  const Case cases[] = {
      {"*.*", "README", true},     {"*.*", ".profile", true},  {"*.txt", "A.TXT", true},
      {"?", "", false},            {"??", "a", false},         {"[a-c]*", "Beta", true},
      {"[!a-c]*", "Beta", false},  {"[^a-c]*", "delta", true}, {"[abc", "a", false},
      {"[-x]", "-", true},         {"[\\]]", "]", true},       {"a\\*", "a*", true},
      {"a\\*", "ab", false},       {"a\\", "a", false},        {"*x", "abx", true},
      {"x*.*", "xyz", true},       {"*.tmp", "X.TMP", true},   {"$backup.*", "$BACKUP.INC", true},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},   {"", "", true},
      {"*a*a*a*a*a*a*b", kLongName.c_str(), false},
      // '?' is one character, however many bytes: UTF-8, a carried character, a byte that is
      // not UTF-8.
      {"x?y.txt", "x\xC3\xA4y.txt", true}, {"x??y.txt", "x\xC3\xA4y.txt", false},
      {"what?.txt", "what\xEF\x80\xBF.txt", true}, {"*?", "\xE2\x82\xAC", true},
      {"?", "\xFF", true},          {"a?", "a\xC3", true},       {"??", "\xC3\xA4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  // The star at index 3 is escaped by the backslash before it, so the first real wildcard is the
  // '?' at 5.
  EXPECT_EQ(FindWildcard("ab\\*c?"), 5u);
  EXPECT_EQ(FindWildcard("dir*/x"), 3u);
  EXPECT_EQ(FindWildcard("plain"), std::string::npos);
}

TEST(Names, ShortAndStoredForms) {
  struct Case { const char* in; const char* out; };
  for (const Case& c : {Case{"readme_txt", "readme.txt"}, Case{"program.files", "program.fil"},
                        Case{"abc.html", "abc_html"}, Case{"a.b.c", "a_b.c"}, Case{"abc.txt", "abc.txt"},
                        Case{"my file;1", "my_file_"}}) {
    std::string s = c.in;
    ShortNameForm(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  std::string dos = "longname.html/sub.dir.x";
  DosNameForm(dos);
  EXPECT_EQ(dos, "LONGNAME.HTM/SUB.DIR");

  RunState run;
  EXPECT_EQ(StoredNameOf(run, "C:\\dir\\x.txt", nullptr), "dir/x.txt");
  EXPECT_EQ(StoredNameOf(run, "/abs/./x", nullptr), "abs/x");
  EXPECT_EQ(StoredNameOf(run, "../up/../x", nullptr), "up/x");  // never a ".." component
  EXPECT_EQ(StoredNameOf(run, "sub/", nullptr), "sub/");
  run.options.junkPaths = true;
  EXPECT_EQ(StoredNameOf(run, "a/b/c.txt", nullptr), "c.txt");

  EXPECT_EQ(NormalizeArchiveName("c:\\bak\\x"), "c:/bak/x.zip");
  // The dot belongs to the folder, so y still counts as having no extension and gets .zip.
  EXPECT_EQ(NormalizeArchiveName("x.dir/y"), "x.dir/y.zip");
  EXPECT_EQ(NormalizeArchiveName("y.old"), "y.old");
  EXPECT_LT(CompareNamesNoCase("abc", "ABD"), 0);
  EXPECT_EQ(CompareNamesNoCase("abc", "ABC"), 0);
  EXPECT_GT(CompareNamesNoCase("abcd", "ABC"), 0);

  for (const char* bad : {"/etc/passwd", "C:\\x", "a/../../b", "..", "\\x"}) EXPECT_FALSE(IsSafeListedName(bad)) << bad;
  // Two dots are refused only as a whole component; within a longer name they are ordinary
  // characters.
  for (const char* good : {"a.txt", "sub/b", "..hidden", "a..b"}) EXPECT_TRUE(IsSafeListedName(good)) << good;
  EXPECT_EQ(FileSystemNameOf("../escape"), "");
  EXPECT_EQ(FileSystemNameOf("/etc/passwd"), "");
}

TEST(DosTime, RoundsUpToAnEvenSecondAndStartsIn1980) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DosTimeOf(1975, 6, 1, 10, 0, 0), DosTimeOf(1980, 1, 1, 0, 0, 0));
  // The year counts from 1980 and starts at bit 25, so 1996 gives 16; the month starts at bit 21,
  // the day at bit 16. Midnight leaves the lower 16 bits zero.
  EXPECT_EQ(DosTimeOf(1996, 12, 31, 0, 0, 0), (16u << 25) | (12u << 21) | (31u << 16));
  int64_t noonPlusOne = SecondsOfLocalTime(2020, 5, 17, 12, 0, 1);
  EXPECT_EQ(DosTimeOfSeconds(noonPlusOne), DosTimeOf(2020, 5, 17, 12, 0, 2));
  EXPECT_EQ(SecondsOfDosTime(DosTimeOf(2020, 5, 17, 12, 0, 2)), noonPlusOne + 1);

  vbtest::TempDir dir;
  vbtest::WriteFile(dir / "old", "x");
  vbtest::SetMtime(dir / "old", SecondsOfLocalTime(1975, 1, 1, 0, 0, 0));
  RunState run;
  FileTimeInfo info;
  EXPECT_EQ(FileDosTime(run, dir / "old", &info, true), DosTimeOf(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(info.attributes & 0xFF, 0x20u);
  EXPECT_EQ(info.attributes >> 28, 0x8u);  // a regular file's st_mode
  // Zero can stand for a missing file because a real date has a month and day of at least 1.
  EXPECT_EQ(FileDosTime(run, dir / "missing"), 0u);
  unsetenv("TZ");
  tzset();
}

TEST(StoreSuffixes, MatchTheEndOfTheNameWithoutRegardToCase) {
  const std::string list = kDefaultStoreSuffixes;
  EXPECT_TRUE(MatchesStoreSuffix("PACK.ZIP", list));
  EXPECT_TRUE(MatchesStoreSuffix("old.z", list));
  EXPECT_FALSE(MatchesStoreSuffix("a.txt", list));
  EXPECT_FALSE(MatchesStoreSuffix("z", ".Z"));        // longer than the name
  EXPECT_TRUE(MatchesStoreSuffix("anything", ".gif:"));  // an empty suffix matches all
}

TEST(Crc32, GivesTheZipFormatsValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  // 100003 leaves 3 over when divided by 8, so a routine working in blocks of eight bytes must
  // also handle a tail.
  std::string big(100003, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  // Sliced and byte-wise give the same.
  uint32_t reg = 0xFFFFFFFFu;
  for (char c : big) reg = CrcUpdate(reg, reinterpret_cast<const uint8_t*>(&c), 1);
  EXPECT_EQ(Crc32(big.data(), big.size()), ~reg);
}

std::string Translate(const std::string& data, int lineEnds, uint32_t* crc = nullptr) {
  vbtest::TempDir dir;
  vbtest::WriteFile(dir / "in", data);
  int fd = open((dir / "in").c_str(), O_RDONLY);
  EntryInput input(fd, lineEnds);
  std::string out;
  // At 64 bytes the longer inputs below need several calls, so the translation has to carry on
  // correctly from chunk to chunk. A return of zero ends the loop.
  uint8_t buffer[64];
  while (size_t n = input.ReadInputChunk(buffer, sizeof buffer)) out.append(reinterpret_cast<char*>(buffer), n);
  close(fd);
  EXPECT_EQ(input.Total(), out.size());
  if (crc) *crc = input.Crc();
  return out;
}

TEST(EntryInput, TranslatesLineEndsAndCountsWhatItDelivers) {
  uint32_t crc = 0;
  EXPECT_EQ(Translate("a\nb", 1, &crc), "a\r\nb");
  // The checksum covers the translated bytes, four here, rather than the three in the file.
  EXPECT_EQ(crc, Crc32("a\r\nb", 4));
  // Mode 2 drops the carriage return before a newline and also the lone one at the end.
  EXPECT_EQ(Translate("a\r\nb\r", 2), "a\nb");
  EXPECT_EQ(Translate(std::string(100, '\n'), 1), [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\r\n";
    return s;
  }());
  std::string binary(1000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i);
  // With 0 nothing is changed, though the data runs through all byte values, both line-end
  // characters among them.
  EXPECT_EQ(Translate(binary, 0), binary);
}

}  // namespace
}  // namespace vb
