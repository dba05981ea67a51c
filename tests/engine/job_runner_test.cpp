// The job runner on real folders: the walk's order and control files, and the guards that keep
// a full run from deleting what it must not.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/job_runner.h"
#include "tests/engine/recording_run.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::ReadFile;
using vbtest::RecordingRun;
using vbtest::TempDir;
using vbtest::WriteFile;

// Gives each test a fresh temporary tree whose folders c and d stand for the drives C: and D:.
// Tests that need more drives, or a missing one, set VELTBACK_DRIVES again before they start the
// run.
class JobRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(src_);
    MakeDirs(dst_);
    setenv("VELTBACK_DRIVES", ("C=" + src_ + ";D=" + dst_).c_str(), 1);
  }
  void TearDown() override { unsetenv("VELTBACK_DRIVES"); }

  // Matches any part of a line, so an EXPECT_FALSE with a short text rules out every line that
  // holds it anywhere.
  static bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  // Must stay declared before src_ and dst_: members are initialised in the order of declaration,
  // and both paths are built from it.
  TempDir tmp_;
  std::string src_ = tmp_ / "c";
  std::string dst_ = tmp_ / "d";
};

TEST_F(JobRunnerTest, WalksDepthFirstAndHonoursTheControlFiles) {
  MakeDirs(src_ + "/A/A1");
  MakeDirs(src_ + "/B/B1");
  MakeDirs(src_ + "/Held/Below");
  MakeDirs(src_ + "/Halted/Below");
  MakeDirs(src_ + "/Skipped/Below");
  // The content matters: one byte makes this file non-empty, which holds back only the
  // subdirectories, whereas the empty halt file below drops its directory too.
  WriteFile(src_ + "/Held/$BACKUP.HLT", "x");  // found without regard to case
  WriteFile(src_ + "/Halted/$backup.hlt", "");
  WriteFile(src_ + "/Skipped/$backup.skp", "");
  WriteFile(src_ + "/A/a.txt", "a");
  RecordingRun run({"Backup: C: --> D:, "});
  RunJobs(run);

  // Each directory's subtree is done before the next sibling is begun.
  auto pos = [&](const std::string& p) {
    // A path that was not reported gives the size of the list, not -1.
    return std::find(run.paths.begin(), run.paths.end(), p) - run.paths.begin();
  };
  // Needed before the comparisons below: were A1 missing and A the last path, pos(A1) would be the
  // size, equal to pos(A) + 1, and the check would pass wrongly.
  ASSERT_LT(pos("C:\\A\\A1"), static_cast<long>(run.paths.size()));
  EXPECT_EQ(pos("C:\\A\\A1"), pos("C:\\A") + 1);
  EXPECT_EQ(pos("C:\\B\\B1"), pos("C:\\B") + 1);
  // The top directory is reported without a backslash, because its own name is empty.
  EXPECT_EQ(run.paths.front(), "C:");
  // A non-empty halt file backs the directory up without its subdirectories; an empty one and
  // a skip file leave out the whole subtree.
  EXPECT_TRUE(Has(run.paths, "C:\\Held"));
  EXPECT_FALSE(Has(run.paths, "C:\\Held\\Below"));
  EXPECT_FALSE(Has(run.paths, "C:\\Halted\\Below"));
  EXPECT_FALSE(Has(run.paths, "C:\\Skipped\\Below"));
  EXPECT_TRUE(Exists(dst_ + "/BAK_C/Held/$backup.zip"));
  // A directory that is left out does not even get a folder in the destination.
  EXPECT_FALSE(Exists(dst_ + "/BAK_C/Halted"));
  EXPECT_TRUE(Exists(dst_ + "/BAK_C/A/$backup.zip"));
  EXPECT_TRUE(run.jobs == std::vector<std::string>{"Backup: C: --> D:, "});
}

TEST_F(JobRunnerTest, LinksAreListedButNotEnteredAndOddNamesAreBackedUp) {
  MakeDirs(tmp_ / "elsewhere");
  WriteFile(tmp_ / "elsewhere/secret.txt", "s");
  // The link points out of the source tree, so entering it would back up files that do not belong
  // to the job.
  ASSERT_EQ(symlink((tmp_ / "elsewhere").c_str(), (src_ + "/link").c_str()), 0);
  MakeDirs(src_ + "/bad\"name");
  WriteFile(src_ + "/bad\"name/f.txt", "f");
  MakeDirs(src_ + "/a\\b");  // one folder, not a below b
  WriteFile(src_ + "/a\\b/g.txt", "g");
  WriteFile(src_ + "/top.txt", "t");
  WriteFile(src_ + "/odd:name.txt", "o");
  MakeDirs(src_ + "/Re: old");  // excluded by its real name
  WriteFile(src_ + "/Re: old/r.txt", "r");
  RecordingRun run({"Backup: C: --> D:, "});
  // The entry matches "Re: old" without regard to case, and with its colon, which shows that the
  // real name is compared and not the form it takes in a DOS path.
  run.settings.advanced.m_strExcludeDirs = "Tmp;re: OLD";
  RunJobs(run);
  EXPECT_FALSE(Has(run.paths, "link"));
  EXPECT_FALSE(Has(run.paths, "old"));
  EXPECT_FALSE(Exists(dst_ + "/BAK_C/Re: old"));
  EXPECT_FALSE(Has(run.logs, "Not backed up")) << (run.logs.empty() ? "" : run.logs[0]);
  EXPECT_FALSE(run.m_bErrorsFound);
  // The destination holds the real names; the DOS paths carry them in private-use characters.
  EXPECT_TRUE(Exists(dst_ + "/BAK_C/bad\"name/$backup.zip"));
  EXPECT_TRUE(Exists(dst_ + "/BAK_C/a\\b/$backup.zip"));
  // The character's code is added to U+F000: the quote, 0x22, becomes U+F022, whose UTF-8 bytes
  // are EF 80 A2. The backslash, 0x5C, becomes U+F05C in the same way.
  EXPECT_TRUE(Has(run.paths, "C:\\bad\xEF\x80\xA2name"));
  // The literal is split because a b right after \x9C would be read as another hex digit.
  EXPECT_TRUE(Has(run.paths, "C:\\a\xEF\x81\x9C" "b"));
  std::string list = ReadFile(dst_ + "/BAK_C/$backup.dir");
  // The link to a folder is listed in brackets, as a directory is, though the walk does not enter
  // it.
  EXPECT_NE(list.find("[link]\r\n"), std::string::npos);
  // The leading blank is the one between the time and the name, so this finds the whole name of a
  // file entry.
  EXPECT_NE(list.find(" top.txt\r\n"), std::string::npos);
  EXPECT_NE(list.find(" odd:name.txt\r\n"), std::string::npos);
  EXPECT_NE(list.find("[a\\b]\r\n"), std::string::npos);
}

TEST_F(JobRunnerTest, AFullRunLeavesTheOldBackupWhenTheSourceIsGone) {
  MakeDirs(dst_ + "/BAK_C/OLD");
  WriteFile(dst_ + "/BAK_C/OLD/$backup.zip", "old archive");
  // C: now maps to a folder that does not exist. The operator / binds tighter than +, so the path
  // is joined before the text around it.
  setenv("VELTBACK_DRIVES", ("C=" + tmp_ / "unplugged" + ";D=" + dst_).c_str(), 1);
  RecordingRun run({"Backup: C: --> D:, ", "Backup: C: --> D:, second"});
  // A full run empties the job's destination first, so the source has to be checked before
  // anything is deleted.
  run.m_bFullBackup = true;
  RunJobs(run);
  EXPECT_TRUE(run.fatals == std::vector<std::string>{"Cannot Set directory : C:"});
  EXPECT_EQ(ReadFile(dst_ + "/BAK_C/OLD/$backup.zip"), "old archive");
  // The second job has the same source but is not even announced. Compare a destination that
  // cannot be created, which costs only its own job.
  EXPECT_EQ(run.jobs.size(), 1u);  // the run ends there
  EXPECT_TRUE(run.m_bErrorsFound);
}

TEST_F(JobRunnerTest, RefusesJobsThatWouldReachOutsideTheirDestination) {
  MakeDirs(tmp_ / "precious");
  WriteFile(tmp_ / "precious/keep.txt", "keep");
  // BAK_E on drive E is a link to a folder outside.
  MakeDirs(tmp_ / "e");
  // Here the job's own root, BAK_C, is the link; emptying it would reach into precious.
  ASSERT_EQ(symlink((tmp_ / "precious").c_str(), (tmp_ / "e/BAK_C").c_str()), 0);
  // Drive F's root is the folder that the job G to F would empty.
  MakeDirs(tmp_ / "f/BAK_G/inner");
  WriteFile(tmp_ / "f/BAK_G/inner/keep.txt", "keep");
  // G: lies inside F:\BAK_G, so emptying the destination of the job from G: to F: would delete its
  // source.
  setenv("VELTBACK_DRIVES", ("C=" + src_ + ";D=" + dst_ + ";E=" + tmp_ / "e" + ";F=" + tmp_ / "f" +
                             ";G=" + tmp_ / "f/BAK_G/inner").c_str(), 1);
  WriteFile(src_ + "/f.txt", "f");
  // Six of the seven are refused: three for a . or .. part in the path, with either kind of slash,
  // one for a source inside its destination, one for a linked root and one that is no job text.
  // The last is sound and shows that the run goes on after refusals.
  RecordingRun run({"Backup: C: --> D:, ..\\..", "Backup: C: --> D:, A\\.\\B",
                    "Backup: C: --> D:, a/../../x", "Backup: G: --> F:, ",
                    "Backup: C: --> E:, ", "no job here", "Backup: C: --> D:, Fine"});
  run.m_bFullBackup = true;
  RunJobs(run);
  EXPECT_EQ(ReadFile(tmp_ / "precious/keep.txt"), "keep");
  EXPECT_EQ(ReadFile(tmp_ / "f/BAK_G/inner/keep.txt"), "keep");
  // Only lines that begin with the text are counted, as rfind with position 0 tests the start
  // alone.
  int refused = static_cast<int>(std::count_if(run.logs.begin(), run.logs.end(), [](auto& l) {
    return l.rfind("Invalid Job: ", 0) == 0;
  }));
  EXPECT_EQ(refused, 6);
  // The additional path is put in capitals: Fine becomes FINE.
  EXPECT_TRUE(Has(run.reports, "Created: D:\\BAK_C\\FINE\\$backup.zip"));
  EXPECT_TRUE(run.m_bErrorsFound);
}

TEST_F(JobRunnerTest, AFileWhereTheDestinationRootShouldBeIsAFatalErrorOfItsJob) {
  WriteFile(src_ + "/f.txt", "f");
  // The first job finds a file in place of its root, and the second finds one a level higher, at
  // DAILY above SUB.
  WriteFile(dst_ + "/BAK_C", "a file of the user's");
  MakeDirs(tmp_ / "e/BAK_C");
  WriteFile(tmp_ / "e/BAK_C/DAILY", "another one");
  setenv("VELTBACK_DRIVES", ("C=" + src_ + ";D=" + dst_ + ";E=" + tmp_ / "e" + ";F=" + tmp_ / "f").c_str(), 1);
  MakeDirs(tmp_ / "f");
  RecordingRun run({"Backup: C: --> D:, ", "Backup: C: --> E:, Daily\\Sub", "Backup: C: --> F:, "});
  run.m_bFullBackup = true;
  RunJobs(run);
  // The message names the full destination of the job, even where the obstacle is a level above
  // it, as with DAILY.
  EXPECT_EQ(run.fatals, (std::vector<std::string>{"Cannot create directory : D:\\BAK_C",
                                                   "Cannot create directory : E:\\BAK_C\\DAILY\\SUB"}));
  EXPECT_EQ(ReadFile(dst_ + "/BAK_C"), "a file of the user's");
  EXPECT_EQ(ReadFile(tmp_ / "e/BAK_C/DAILY"), "another one");
  EXPECT_TRUE(Has(run.reports, "Created: F:\\BAK_C\\$backup.zip"));  // the next job runs
  // One job that fails is enough to mark the full run incomplete, although the third job succeeds.
  EXPECT_TRUE(run.m_bFullRunIncomplete);
}

TEST_F(JobRunnerTest, ADirectoryListThatCannotBeWrittenIsTheDirectorysNotBackedUpLine) {
  WriteFile(src_ + "/f.txt", "f");
  // The folder is not empty, so it can neither be replaced by a file nor removed by a plain rmdir.
  MakeDirs(dst_ + "/BAK_C/$backup.dir/inside");  // a directory where the list goes
  RecordingRun run({"Backup: C: --> D:, "});
  RunJobs(run);
  ASSERT_EQ(run.logs.size(), 1u);
  // Only the start is compared, because the system's reason follows the last colon.
  EXPECT_EQ(run.logs[0].rfind("Not backed up: C:\\ : the directory list D:\\BAK_C\\$backup.dir cannot be written: ", 0), 0u)
      << run.logs[0];
  EXPECT_TRUE(run.m_bErrorsFound);
  EXPECT_TRUE(Exists(dst_ + "/BAK_C/$backup.dir/inside"));
}

TEST_F(JobRunnerTest, ADestinationDirectoryThatIsALinkIsNotWrittenThrough) {
  MakeDirs(src_ + "/docs");
  WriteFile(src_ + "/docs/a.txt", "a");
  WriteFile(src_ + "/top.txt", "t");
  MakeDirs(tmp_ / "outside");
  MakeDirs(dst_ + "/BAK_C");
  // A link below the job's root costs only its own directory; a link as the root itself has the
  // whole job refused.
  ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (dst_ + "/BAK_C/docs").c_str()), 0);
  RecordingRun run({"Backup: C: --> D:, "});
  RunJobs(run);
  EXPECT_FALSE(Exists(tmp_ / "outside/$backup.zip"));
  EXPECT_TRUE(Has(run.logs, "Not backed up: C:\\docs : the destination D:\\BAK_C\\docs is a link or lies on another filesystem"));
  EXPECT_TRUE(Has(run.reports, "Created: D:\\BAK_C\\$backup.zip"));  // the rest goes on
  EXPECT_TRUE(run.m_bErrorsFound);
}

TEST_F(JobRunnerTest, ADestinationLevelAboveADirectorysOwnThatIsALinkIsNotWrittenThrough) {
  // The levels below the root are reached in one call where the system can: a link on the way,
  // however deep and wherever it points (outside the destination, or to a folder beside it),
  // still stops every directory below it.
  MakeDirs(src_ + "/docs/sub/deeper");
  WriteFile(src_ + "/docs/a.txt", "a");
  WriteFile(src_ + "/docs/sub/b.txt", "b");
  WriteFile(src_ + "/docs/sub/deeper/c.txt", "c");
  MakeDirs(dst_ + "/BAK_C");
  // The first target is absolute and outside the destination; the second is relative, so the
  // system resolves it from the folder that holds the link, BAK_C.
  for (const std::string target : {std::string(tmp_ / "outside"), std::string("beside")}) {
    SCOPED_TRACE(target);
    const std::string behind = target[0] == '/' ? target : dst_ + "/BAK_C/" + target;
    // The levels behind the link exist already, so a missing folder cannot be what stops the
    // writing.
    MakeDirs(behind + "/sub/deeper");
    // Takes away the link of the round before, not its target, since remove does not follow links.
    // In the first round there is none, and the result is ignored.
    std::remove((dst_ + "/BAK_C/docs").c_str());
    ASSERT_EQ(symlink(target.c_str(), (dst_ + "/BAK_C/docs").c_str()), 0);
    RecordingRun run({"Backup: C: --> D:, "});
    RunJobs(run);
    for (const char* below : {"", "/sub", "/sub/deeper"})
      EXPECT_FALSE(Exists(behind + below + "/$backup.zip")) << below;
    // Each level gets a line of its own: the walk goes on below a refused directory and meets the
    // same link again.
    for (const char* dir : {"docs", "docs\\sub", "docs\\sub\\deeper"})
      EXPECT_TRUE(Has(run.logs, std::string("Not backed up: C:\\") + dir + " : the destination D:\\BAK_C\\" + dir +
                                    " is a link or lies on another filesystem"))
          << dir;
    EXPECT_TRUE(run.m_bErrorsFound);
  }
}

TEST_F(JobRunnerTest, DeleteTreeRemovesLinksNotTheirTargets) {
  MakeDirs(tmp_ / "outside");
  WriteFile(tmp_ / "outside/keep.txt", "keep");
  // Hidden folders have to go as well, or SUB would not be empty and could not be removed.
  MakeDirs(dst_ + "/BAK_C/SUB/.hidden");
  WriteFile(dst_ + "/BAK_C/SUB/.hidden/$backup.zip", "z");
  WriteFile(dst_ + "/BAK_C/SUB/$backup.zip", "z");
  ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (dst_ + "/BAK_C/SUB/link").c_str()), 0);
  // Empties the folder but keeps the folder itself, and takes a DOS path, which is resolved
  // through the drives that SetUp names.
  EXPECT_TRUE(DeleteTree("D:\\BAK_C"));
  EXPECT_TRUE(Exists(dst_ + "/BAK_C"));
  EXPECT_FALSE(Exists(dst_ + "/BAK_C/SUB"));
  EXPECT_EQ(ReadFile(tmp_ / "outside/keep.txt"), "keep");
}

TEST_F(JobRunnerTest, DeleteTreeTakesBackslashesInNamesAsPartOfTheName) {
  // A Linux name may hold a backslash; inside the destination tree it is one name, never a
  // path that climbs out of it.
  MakeDirs(dst_ + "/outside");
  WriteFile(dst_ + "/keep.txt", "keep");
  WriteFile(dst_ + "/outside/keep.txt", "keep");
  MakeDirs(dst_ + "/BAK_C/SUB");
  // Read as a path from SUB, this name would lead up two levels to keep.txt in the root of D:.
  WriteFile(dst_ + "/BAK_C/SUB/..\\..\\keep.txt", "odd");
  // Read as a path from BAK_C, this one would lead to the folder outside, next to it.
  MakeDirs(dst_ + "/BAK_C/..\\outside");
  WriteFile(dst_ + "/BAK_C/..\\outside/odd.txt", "odd");
  EXPECT_TRUE(DeleteTree("D:\\BAK_C"));
  EXPECT_EQ(ReadFile(dst_ + "/keep.txt"), "keep");
  EXPECT_EQ(ReadFile(dst_ + "/outside/keep.txt"), "keep");
  EXPECT_FALSE(Exists(dst_ + "/BAK_C/SUB"));
  EXPECT_FALSE(Exists(dst_ + "/BAK_C/..\\outside"));
}

TEST_F(JobRunnerTest, HiddenDirectoriesAreWalkedOnlyWithHiddenFiles) {
  MakeDirs(src_ + "/.config/app");
  WriteFile(src_ + "/.config/app/settings.ini", "s");
  // The setting is left at its default here, and the whole subtree below .config is passed over,
  // app included, though app itself is not hidden.
  RecordingRun without({"Backup: C: --> D:, "});
  RunJobs(without);
  EXPECT_FALSE(Has(without.paths, ".config"));
  RecordingRun with({"Backup: C: --> D:, "});
  with.settings.zip.m_bHiddenSystem = true;
  RunJobs(with);
  EXPECT_TRUE(Has(with.reports, "Created: D:\\BAK_C\\.config\\app\\$backup.zip"));
}

// Having nothing to do is not an error of the run.
TEST_F(JobRunnerTest, AnEmptyJobListReturnsAtOnce) {
  RecordingRun run({});
  RunJobs(run);
  EXPECT_TRUE(run.jobs.empty());
  EXPECT_FALSE(run.m_bErrorsFound);
}

}  // namespace
}  // namespace vb
