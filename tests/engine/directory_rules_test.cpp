// The rules of the walk that need no files: excluded directories, the engine's command line,
// the directory list's lines, the stack's order and the top record.
#include <gtest/gtest.h>

#include "engine/directory_filter.h"
#include "engine/directory_list.h"
#include "engine/directory_stack.h"
#include "engine/job_runner.h"
#include "engine/zip_command.h"

namespace vb {
namespace {

// Names are compared without regard to case, and entries are taken whole, blanks included: "Debug
// ; Tmp" holds "Debug " and " Tmp", so neither Debug nor Tmp is excluded by it. The names that
// begin with bak, and recycled, are excluded even with an empty list.
TEST(ExcludedDirectory, FollowsTheBakRecycledAndListRules) {
  const std::string defaults = "Debug;Release;Recycled;Tmp";
  struct Case {
    const char* name;
    const char* excludeDirs;
    bool excluded;
  } cases[] = {
      {"BAKERY", "", true},    {"bak_old", "", true},  {"Bak", "", true},
      {"Backup", "", false},  // its third letter is c
      {"recycled", "", true}, {"debug", defaults.c_str(), true},
      {"RELEASE", defaults.c_str(), true},             {"tmp", defaults.c_str(), true},
      {"TMP2", defaults.c_str(), false},               {".cache", defaults.c_str(), false},
      {"Debug", "Debug ; Tmp", false},                 {"Tmp", "Debug ; Tmp", false},
      {"", ";Debug", true},    // an empty entry matches the top directory's empty name
      {"", "Debug;", false},   // a trailing ';' gives no further entry
      {"Docs", "Docs", true},  {"Doc", "Docs", false}, {"DOCS", "docs", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsExcludedDirectory(c.name, c.excludeDirs), c.excluded)
        << "'" << c.name << "' with '" << c.excludeDirs << "'";
}

TEST(ZipCommandLine, BuildsTheDesignedWordsWithTheirBlanks) {
  // "%s %s -%d %s %s %s %s %s %s", a blank and E, the quoted archive, the quoted name word:
  // every empty slot keeps its blank.
  ZipPageSettings zip;  // level 6, update
  // After -a come five blanks: one each for the empty slots of -b, its path, -S and the exclude
  // word, and one before the archive.
  EXPECT_EQ(BuildZipCommandLine(zip, true, "", "D:\\BAK_C\\WINDOWS\\$backup.zip", "*.*"),
            "zip.exe -q -6  -u -a     \"D:\\BAK_C\\WINDOWS\\$backup.zip\" \"*.*\"");
  // Together these settings turn -6 into -9, fill the first slot with -C, replace -u by -f and add
  // -S in the last slot.
  zip.m_bCopyOnly = true;
  zip.m_bUpdate = false;
  zip.m_nLevel = 9;
  zip.m_bHiddenSystem = true;
  // The archive is quoted as it stands: its trailing backslash is not doubled before the closing
  // quote.
  EXPECT_EQ(BuildZipCommandLine(zip, false, "-x@$backup.exc", "D:\\BAK_C\\A\\", "@$backup.inc"),
            "zip.exe -q -9 -C -f    -S -x@$backup.exc \"D:\\BAK_C\\A\\\" \"@$backup.inc\"");
}

// The switch -b and its path fill two slots of their own, so three blanks follow the path: for -S,
// the exclude word and the archive.
TEST(ZipCommandLine, QuotesATemporaryPathWithBlanksAndLeavesOutAnEmptyOne) {
  ZipPageSettings zip;
  zip.m_bUseTmpPath = true;
  zip.m_strTmpPath = "/var/tmp";
  EXPECT_EQ(BuildZipCommandLine(zip, false, "", "Z", "F"),
            "zip.exe -q -6  -u  -b /var/tmp   \"Z\" \"F\"");
  zip.m_strTmpPath = "/tmp/with blank";
  EXPECT_EQ(BuildZipCommandLine(zip, false, "", "Z", "F"),
            "zip.exe -q -6  -u  -b \"/tmp/with blank\"   \"Z\" \"F\"");
  zip.m_strTmpPath = "";
  EXPECT_EQ(BuildZipCommandLine(zip, false, "", "Z", "F"), "zip.exe -q -6  -u      \"Z\" \"F\"");
  // A path that itself holds a quote cannot be quoted, so it is dropped together with -b, just as
  // an empty one is, leaving six blanks after -u.
  zip.m_strTmpPath = "/tmp/a\"b";
  EXPECT_EQ(BuildZipCommandLine(zip, false, "", "Z", "F"), "zip.exe -q -6  -u      \"Z\" \"F\"");
}

TEST(DirectoryList, WritesTheDesignedLines) {
  // The lines show local time, so the zone is fixed before the first entry is formatted.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string buffer;
  // 5 December 1996, 14:07 UTC.
  AppendDirListEntry(buffer, "README.TXT", false, 1234, 849794820);
  AppendDirListEntry(buffer, "SUB", true, 0, 0);
  // Names that begin with a dot, file or directory, add no line at all.
  AppendDirListEntry(buffer, ".profile", false, 1, 0);
  AppendDirListEntry(buffer, ".cache", true, 0, 0);
  AppendDirListEntry(buffer, "big", false, 1000000000, 849794820);
  // Sizes are printed as signed 32-bit numbers: 10000000000 - 2 * 4294967296 = 1410065408, and
  // below 3000000000 - 4294967296 = -1294967296, which is wider than the ten-character column.
  AppendDirListEntry(buffer, "huge", false, 10000000000ull, 849794820);
  AppendDirListEntry(buffer, "over2g", false, 3000000000ull, 849794820);
  EXPECT_EQ(buffer,
            "      1234 05/12/1996 14.07 README.TXT\r\n"
            "[SUB]\r\n"
            "1000000000 05/12/1996 14.07 big\r\n"
            "1410065408 05/12/1996 14.07 huge\r\n"
            "-1294967296 05/12/1996 14.07 over2g\r\n");
}

TEST(DirectoryStack, IsLastInFirstOut) {
  DirectoryStack stack;
  // The destination parent comes first in the record, then the source parent, then the directory's
  // own name.
  stack.Push({"D:\\BAK_C", "C:", "A", false, false, nullptr, nullptr});
  stack.Push({"D:\\BAK_C", "C:", "B", false, false, nullptr, nullptr});
  EXPECT_EQ(stack.Pop().dirName, "B");
  EXPECT_EQ(stack.Pop().dirName, "A");
  EXPECT_TRUE(stack.Empty());
}

TEST(DirectoryRecord, MapsSourceAndDestination) {
  // The trailing backslash is cut here, and the destination is left for the caller to set.
  DirectoryRecord top = MakeTopRecord("C:\\");
  EXPECT_EQ(top.sourceParent, "C:");
  EXPECT_EQ(top.dirName, "");
  top.destParent = "D:\\BAK_C\\DAILY";
  // With an empty name the source path still gets its backslash, since "C:" alone is not the root,
  // while the destination is the parent unchanged.
  EXPECT_EQ(SourcePathOf(top), "C:\\");
  EXPECT_EQ(DestinationOf(top), "D:\\BAK_C\\DAILY");
  DirectoryRecord sub{"D:\\BAK_C\\DAILY", "C:", "WINDOWS", false, false, nullptr, nullptr};
  EXPECT_EQ(SourcePathOf(sub), "C:\\WINDOWS");
  EXPECT_EQ(DestinationOf(sub), "D:\\BAK_C\\DAILY\\WINDOWS");
  // A parent that already ends in a backslash gets no second one.
  DirectoryRecord root{"D:\\", "C:", "X", false, false, nullptr, nullptr};
  EXPECT_EQ(DestinationOf(root), "D:\\X");
}

}  // namespace
}  // namespace vb
