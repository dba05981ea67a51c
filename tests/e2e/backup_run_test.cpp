// The unattended run end to end: the mirrored tree of archives, the directory lists, the log,
// full and incremental runs by the counter, copy-only mode.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>

#include "tests/e2e/veltback_fixture.h"
#include "tests/support/readers.h"

namespace vbtest {
namespace {

const char kStartLine[] = "\r\n\r\nBackup started at [0-9]+/[0-9]+/[0-9]{4}, [0-9]+:[0-9]+\r\n\r\n";
const char kTitle[] = "\r\n\r\nVeltBack for Windows 95/NT\r\n\r\n--------------------------------------------";

std::string Settings(const std::string& counter, const std::string& extra = "") {
  return "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=" + counter +
         "\nList0=\"Backup: C: --> D:, \"\n" + extra;
}

std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Created: ", 0) == 0 || line.rfind("Updated: ", 0) == 0 ||
        line.rfind("Copyed: ", 0) == 0)
      lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The directory list line of a file as the run must write it (TZ is UTC in these runs).
std::string ListLine(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name;
  struct statx sx;
  statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
  time_t t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  struct tm tm;
  gmtime_r(&t, &tm);
  char line[512];
  snprintf(line, sizeof line, "%10ld %2.2d/%2.2d/%4.4d %2.2d.%2.2d %s",
           static_cast<long>(sx.stx_size), tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
           tm.tm_hour, tm.tm_min, name.c_str());
  return line;
}

class BackupRunTest : public VeltBackFixture {
 protected:
  void MakeTree() {
    MakeDirs(src + "/docs/sub/deep");
    WriteFile(src + "/top.txt", "top");
    WriteFile(src + "/.profile", "hidden");
    WriteFile(src + "/docs/readme.txt", std::string(5000, 'r'));
    WriteFile(src + "/docs/notes.md", "notes");
    WriteFile(src + "/docs/sub/deep/x.txt", "deep");
    MakeDirs(src + "/held/below");
    WriteFile(src + "/held/$backup.hlt", "halt here");
    WriteFile(src + "/held/h.txt", "h");
    WriteFile(src + "/held/below/b.txt", "b");
    MakeDirs(src + "/halted/below");
    WriteFile(src + "/halted/$backup.hlt", "");
    WriteFile(src + "/halted/h.txt", "h");
    MakeDirs(src + "/skipped");
    WriteFile(src + "/skipped/$backup.skp", "");
    WriteFile(src + "/skipped/s.txt", "s");
    MakeDirs(src + "/inc");
    WriteFile(src + "/inc/$backup.inc", "wanted.txt\n");
    WriteFile(src + "/inc/wanted.txt", "w");
    WriteFile(src + "/inc/unwanted.txt", "u");
    MakeDirs(src + "/exc");
    WriteFile(src + "/exc/$backup.exc", "*.log\n");
    WriteFile(src + "/exc/keep.txt", "k");
    WriteFile(src + "/exc/drop.log", "d");
    for (const char* d : {"BAKERY", "Recycled", "Debug", "TMP2", ".cache"}) {
      MakeDirs(src + "/" + d);
      WriteFile(src + "/" + d + "/f.txt", d);
    }
  }
};

TEST_F(BackupRunTest, MirrorsTheTreeAndAlternatesIncrementalAndFullRuns) {
  MakeTree();
  WriteSettings(Settings("50"));

  // First run: incremental (the counter goes 50 -> 49), every archive new.
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReportLines(r.out),
            (std::vector<std::string>{"Created: D:\\BAK_C\\$backup.zip",
                                      "Created: D:\\BAK_C\\TMP2\\$backup.zip",
                                      "Created: D:\\BAK_C\\docs\\$backup.zip",
                                      "Created: D:\\BAK_C\\docs\\sub\\deep\\$backup.zip",
                                      "Created: D:\\BAK_C\\exc\\$backup.zip",
                                      "Created: D:\\BAK_C\\held\\$backup.zip",
                                      "Created: D:\\BAK_C\\inc\\$backup.zip"}));
  const std::string bak = dst + "/BAK_C";
  EXPECT_EQ(ArchiveNames(bak + "/$backup.zip"), std::vector<std::string>{"top.txt"});
  EXPECT_EQ(ArchiveNames(bak + "/docs/$backup.zip"),
            (std::vector<std::string>{"notes.md", "readme.txt"}));
  EXPECT_EQ(ArchiveNames(bak + "/held/$backup.zip"),
            (std::vector<std::string>{"$backup.hlt", "h.txt"}));
  EXPECT_EQ(ArchiveNames(bak + "/inc/$backup.zip"),
            (std::vector<std::string>{"$backup.inc", "wanted.txt"}));
  EXPECT_EQ(ArchiveNames(bak + "/exc/$backup.zip"),
            (std::vector<std::string>{"$backup.exc", "keep.txt"}));
  for (const char* d : {"", "/docs", "/docs/sub/deep", "/held", "/inc", "/exc", "/TMP2"}) {
    ReadersVerdict v = CheckWithReaders(bak + d + "/$backup.zip", src + d);
    EXPECT_TRUE(v.ok) << d << ": " << v.output;
  }
  for (const char* d : {"/BAKERY", "/Recycled", "/Debug", "/.cache", "/halted", "/skipped",
                        "/held/below"})
    EXPECT_FALSE(Exists(bak + d)) << d;
  EXPECT_TRUE(Exists(bak + "/docs/sub"));  // created, but no files: no archive
  EXPECT_FALSE(Exists(bak + "/docs/sub/$backup.zip"));

  // The directory list: every entry but the hidden ones, in the order the system lists them.
  std::vector<std::string> list = CrLfLines(ReadFile(bak + "/docs/$backup.dir"));
  std::sort(list.begin(), list.end());
  std::vector<std::string> want = {ListLine(src + "/docs", "notes.md"),
                                   ListLine(src + "/docs", "readme.txt"), "[sub]"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list, want);
  std::vector<std::string> topList = CrLfLines(ReadFile(bak + "/$backup.dir"));
  EXPECT_EQ(topList.size(), 11u);  // top.txt and ten directories; .profile and .cache get none
  EXPECT_NE(std::find(topList.begin(), topList.end(), "[BAKERY]"), topList.end());

  // The log: an incremental first run has no title block.
  std::string log1 = ReadFile(log);
  EXPECT_TRUE(std::regex_match(log1, std::regex(std::string(kStartLine) +
                                                "(Created: [^\r]*\r\n){7}")))
      << log1;
  EXPECT_NE(ReadFile(config).find("Counter=49"), std::string::npos);

  // Nothing changed: no report line, the log gains only a start line.
  r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReportLines(r.out).empty()) << r.out;
  std::string log2 = ReadFile(log);
  ASSERT_EQ(log2.compare(0, log1.size(), log1), 0);
  EXPECT_TRUE(std::regex_match(log2.substr(log1.size()), std::regex(kStartLine)));

  // One changed file: its archive is updated.
  WriteFile(src + "/docs/readme.txt", std::string(6000, 'R'));
  struct timespec times[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  utimensat(AT_FDCWD, (src + "/docs/readme.txt").c_str(), times, 0);
  r = Run({"a"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReportLines(r.out), std::vector<std::string>{"Updated: D:\\BAK_C\\docs\\$backup.zip"});
  EXPECT_TRUE(CheckWithReaders(bak + "/docs/$backup.zip", src + "/docs").ok);
  EXPECT_NE(ReadFile(config).find("Counter=47"), std::string::npos);

  // Counter 1: this run is full. The destination is emptied first and the log starts afresh.
  WriteFile(bak + "/stray.txt", "left from before");
  MakeDirs(bak + "/gone/dir");
  WriteSettings(Settings("1"));
  r = Run({"/a"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Full Backup"), std::string::npos);
  EXPECT_FALSE(Exists(bak + "/stray.txt"));
  EXPECT_FALSE(Exists(bak + "/gone"));
  EXPECT_EQ(ReportLines(r.out).size(), 7u);
  std::string log4 = ReadFile(log);
  EXPECT_TRUE(std::regex_match(log4, std::regex(std::string(kTitle) + kStartLine +
                                                "(Created: [^\r]*\r\n){7}")))
      << log4;
  // The counter for the run was 0; the next start counts from MaxCounter.
  EXPECT_NE(ReadFile(config).find("Counter=0"), std::string::npos);
}

TEST_F(BackupRunTest, CopyOnlyCopiesChangedFiles) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "a");
  WriteFile(src + "/docs/b.txt", "b");
  WriteSettings(Settings("50", "[Zip]\nCopyFilesOnly=1\n"));
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReportLines(r.out), std::vector<std::string>{"Copyed: D:\\BAK_C\\docs\\"});
  EXPECT_EQ(ReadFile(dst + "/BAK_C/docs/a.txt"), "a");
  EXPECT_EQ(ReadFile(dst + "/BAK_C/docs/b.txt"), "b");
  EXPECT_FALSE(Exists(dst + "/BAK_C/docs/$backup.zip"));
  EXPECT_TRUE(Exists(dst + "/BAK_C/docs/$backup.dir"));
  std::string log1 = ReadFile(log);
  EXPECT_NE(log1.find("Copyed: D:\\BAK_C\\docs\\\r\n"), std::string::npos);
}

// In copy-only mode a name that changed kind (a file became a folder, a folder a file) finds the
// old copy or the old folder of copies in its place. That stood in the way of every later run,
// incremental and full alike ("Could not create output file" for the whole directory, "is a
// link or lies on another filesystem" for the folder), until several full runs had gone by.
TEST_F(BackupRunTest, CopyOnlyTakesANameThatChangedBetweenFileAndFolder) {
  for (const std::string counter : {"50", "1"}) {
    SCOPED_TRACE("Counter=" + counter);
    const std::string source = tmp / ("src" + counter), backup = tmp / ("dst" + counter);
    drives = "C=" + source + ";D=" + backup;
    MakeDirs(source + "/was folder");
    MakeDirs(backup);
    WriteFile(source + "/was file", "a file");
    WriteFile(source + "/was folder/inside.txt", "inside");
    WriteFile(source + "/other.txt", "other");
    WriteSettings(Settings("50", "[Zip]\nCopyFilesOnly=1\n"));
    CommandResult r = Run({"/SAGERUN"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(ReadFile(backup + "/BAK_C/was file"), "a file");

    ASSERT_EQ(unlink((source + "/was file").c_str()), 0);
    MakeDirs(source + "/was file");
    WriteFile(source + "/was file/new.txt", "new in a folder");
    ASSERT_EQ(unlink((source + "/was folder/inside.txt").c_str()), 0);
    ASSERT_EQ(rmdir((source + "/was folder").c_str()), 0);
    WriteFile(source + "/was folder", "now a file");
    WriteFile(source + "/other.txt", "other, changed");
    WriteSettings(Settings(counter, "[Zip]\nCopyFilesOnly=1\n"));
    r = Run({"/SAGERUN"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << ReadFile(log);
    EXPECT_EQ(ReadFile(backup + "/BAK_C/was file/new.txt"), "new in a folder");
    EXPECT_EQ(ReadFile(backup + "/BAK_C/was folder"), "now a file");
    EXPECT_EQ(ReadFile(backup + "/BAK_C/other.txt"), "other, changed");
    const std::string logText = ReadFile(log);
    EXPECT_EQ(logText.find("Not backed up"), std::string::npos) << logText;
  }
}

TEST_F(BackupRunTest, AFullRunInFreshenModeRebuildsTheArchivesItEmptied) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "a");
  WriteSettings(Settings("50"));
  ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);
  ASSERT_TRUE(Exists(dst + "/BAK_C/docs/$backup.zip"));

  // Counter 1: the next run is full. Freshen only replaces what an archive holds, but the full
  // run has just emptied the destination: it must not leave it empty.
  WriteSettings(Settings("1", "[Zip]\nMode=1\n"));
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReportLines(r.out), std::vector<std::string>{"Created: D:\\BAK_C\\docs\\$backup.zip"});
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/docs/$backup.zip"), std::vector<std::string>{"a.txt"});

  // The incremental runs that follow freshen: a changed file is replaced, a new one not added.
  WriteFile(src + "/docs/a.txt", "a, changed");
  struct timespec times[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  utimensat(AT_FDCWD, (src + "/docs/a.txt").c_str(), times, 0);
  WriteFile(src + "/docs/new.txt", "n");
  r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReportLines(r.out), std::vector<std::string>{"Updated: D:\\BAK_C\\docs\\$backup.zip"});
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/docs/$backup.zip"), std::vector<std::string>{"a.txt"});
}

TEST_F(BackupRunTest, AnEmptyJobListIsBuiltFromTheDrives) {
  WriteFile(src + "/c.txt", "c");
  WriteSettings("[Options]\nAutoStartDelay=0\n");
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Current Job: Backup: C: --> D:, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current Job: Backup: D: --> C:, "), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(dst + "/BAK_C/$backup.zip"));
  std::string stored = ReadFile(config);
  EXPECT_NE(stored.find("List0=\"Backup: C: --> D:, \""), std::string::npos) << stored;
  EXPECT_NE(stored.find("List1=\"Backup: D: --> C:, \""), std::string::npos) << stored;
}

}  // namespace
}  // namespace vbtest
