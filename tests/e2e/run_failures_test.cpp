// A run that meets trouble tells the truth: a full destination, an unreadable file, a source
// that is gone, damaged settings and job texts, a FIFO where a control file should be.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/e2e/spawned_program.h"
#include "tests/e2e/veltback_fixture.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/readers.h"

namespace vbtest {
namespace {

const char kOneJob[] = "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=\"Backup: C: --> D:, \"\n";

void WriteRandomFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(path, std::ios::binary) << data;
}

using RunFailuresTest = VeltBackFixture;

TEST_F(RunFailuresTest, AFullDestinationIsRetriedThenTerminated) {
  SmallTmpfs disk(dst, "512k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  drives = "C=" + src + ";D=" + dst + ":fixed";
  MakeDirs(src + "/small/big");
  WriteFile(src + "/small/s.txt", std::string(20000, 's'));
  WriteRandomFile(src + "/small/big/big.bin", 700 * 1024, 7);
  WriteSettings(kOneJob);

  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\small\\$backup.zip"), std::string::npos) << r.out;
  ReadersVerdict v = CheckWithReaders(dst + "/BAK_C/small/$backup.zip", src + "/small", true);
  EXPECT_TRUE(v.ok) << v.output;
  // A full fixed disk asks nothing at the first overflow (the directory is run again at once);
  // the second overflow of the same directory asks, and no one is there: Terminate.
  std::string logText = ReadFile(log);
  EXPECT_EQ(logText.find("Disk Error:"), logText.rfind("Disk Error:")) << logText;
  EXPECT_NE(logText.find("Disk Error: There are too many files into the source directory: "
                         "C:\\small\\big : Terminate"),
            std::string::npos)
      << logText;
  // No temporary archive stays behind on the full disk.
  for (auto& e : std::filesystem::recursive_directory_iterator(dst))
    EXPECT_EQ(e.path().filename().string().rfind("_Z", 0), std::string::npos) << e.path();
}

TEST_F(RunFailuresTest, ADirectoryListCutShortByAFullDiskIsNotPassedOver) {
  SmallTmpfs disk(dst, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  drives = "C=" + src + ";D=" + dst + ":fixed";
  // The archive is small and fits; the list of the many (unwalked) BAK... folders does not.
  WriteFile(src + "/f.txt", "f");
  for (int i = 0; i < 600; ++i) MakeDirs(src + "/BAK" + std::string(240, 'x') + std::to_string(i));
  WriteRandomFile(dst + "/filler", 224 * 1024, 3);
  WriteSettings(kOneJob);

  CommandResult r = Run({"/SAGERUN"});
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\$backup.zip"), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(dst + "/BAK_C/$backup.zip"));
  // The retry meets the same full disk: the run must not end as completed.
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(ReadFile(log).find("Disk Error: There are too many files into the source directory: "),
            std::string::npos)
      << ReadFile(log);
}

TEST_F(RunFailuresTest, AnUnreadableFileIsNamedAndTheRestIsBackedUp) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
  if (ProgramOthersCanRun(BuiltProgram("bin/veltback")).empty())
    GTEST_SKIP() << "no folder that other users can enter can hold a copy of the program";
  MakeDirs(src + "/dir");
  WriteFile(src + "/dir/ok.txt", "readable");
  WriteFile(src + "/dir/secret.txt", "not for uid 65534");
  chmod((src + "/dir/secret.txt").c_str(), 0600);
  // A backslash is a character of the name, carried through the DOS path: backed up like the rest.
  WriteFile(src + "/dir/odd\\name.txt", "odd");
  WriteSettings(kOneJob);
  // The run's own folders and files belong to the unprivileged user; the source stays root's.
  for (const std::string& p : {tmp.path(), dst, home, runtime, config})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  for (const std::string& p : {src, src + "/dir"}) chmod(p.c_str(), 0755);
  chmod((src + "/dir/ok.txt").c_str(), 0644);
  chmod((src + "/dir/odd\\name.txt").c_str(), 0644);

  CommandResult r = Run({"/SAGERUN"}, 65534);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\dir\\$backup.zip"), std::string::npos) << r.out;
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/dir/$backup.zip"), (std::vector<std::string>{"odd\\name.txt", "ok.txt"}));
  EXPECT_TRUE(CheckWithReaders(dst + "/BAK_C/dir/$backup.zip", src + "/dir", false, "python").ok);
  std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\dir\\secret.txt : File not found or no read permission\r\n"),
            std::string::npos)
      << logText;
  EXPECT_EQ(logText.find("odd\\name.txt"), std::string::npos) << logText;  // never "Not backed up"
  EXPECT_NE(logText.find("Created: D:\\BAK_C\\dir\\$backup.zip\r\n"), std::string::npos);
}

// Copy-only mode over a directory whose every file is unreadable: nothing was copied, so no
// "Copyed:" line; the file is named. A readable directory beside it is copied and reported.
TEST_F(RunFailuresTest, CopyOnlyReportsNoCopyWhereNothingWasCopied) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
  if (ProgramOthersCanRun(BuiltProgram("bin/veltback")).empty())
    GTEST_SKIP() << "no folder that other users can enter can hold a copy of the program";
  MakeDirs(src + "/locked");
  MakeDirs(src + "/open");
  WriteFile(src + "/locked/secret.txt", "not for uid 65534");
  WriteFile(src + "/locked/$backup.exc", "*.tmp\n");
  chmod((src + "/locked/secret.txt").c_str(), 0600);
  chmod((src + "/locked/$backup.exc").c_str(), 0600);
  WriteFile(src + "/open/o.txt", "o");
  WriteFile(src + "/open/later.txt", "copied as well");
  WriteFile(src + "/open/no.txt", "unreadable");
  chmod((src + "/open/no.txt").c_str(), 0600);
  WriteSettings(std::string(kOneJob) + "[Zip]\nCopyFilesOnly=1\n");
  for (const std::string& p : {tmp.path(), dst, home, runtime, config})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  for (const std::string& p : {src, src + "/locked", src + "/open"}) chmod(p.c_str(), 0755);
  chmod((src + "/open/o.txt").c_str(), 0644);

  CommandResult r = Run({"/SAGERUN"}, 65534);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("Copyed: D:\\BAK_C\\locked\\"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Copyed: D:\\BAK_C\\open\\"), std::string::npos) << r.out;
  // One unreadable file leaves the others to be copied.
  EXPECT_EQ(ReadFile(dst + "/BAK_C/open/o.txt"), "o");
  EXPECT_TRUE(Exists(dst + "/BAK_C/open/later.txt"));
  EXPECT_FALSE(Exists(dst + "/BAK_C/open/no.txt"));
  EXPECT_FALSE(Exists(dst + "/BAK_C/locked/secret.txt"));
  std::string logText = ReadFile(log);
  EXPECT_EQ(logText.find("Copyed: D:\\BAK_C\\locked\\"), std::string::npos) << logText;
  for (const char* named : {"C:\\locked\\secret.txt", "C:\\locked\\$backup.exc", "C:\\open\\no.txt"})
    EXPECT_NE(logText.find("Not backed up: " + std::string(named) + " : File not found or no read permission\r\n"),
              std::string::npos)
        << named << "\n" << logText;
}

TEST_F(RunFailuresTest, ADirectoryThatCannotBeListedIsNamedAndCountsAsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
  if (ProgramOthersCanRun(BuiltProgram("bin/veltback")).empty())
    GTEST_SKIP() << "no folder that other users can enter can hold a copy of the program";
  MakeDirs(src + "/open");
  MakeDirs(src + "/locked/inner");
  WriteFile(src + "/open/o.txt", "o");
  WriteFile(src + "/locked/inner/l.txt", "l");
  WriteSettings(kOneJob);
  for (const std::string& p : {tmp.path(), dst, home, runtime, config})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  for (const std::string& p : {src, src + "/open"}) chmod(p.c_str(), 0755);
  chmod((src + "/open/o.txt").c_str(), 0644);
  chmod((src + "/locked").c_str(), 0700);  // root's: uid 65534 can neither list nor enter it

  CommandResult r = Run({"/SAGERUN"}, 65534);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\open\\$backup.zip"), std::string::npos) << r.out;
  std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\locked : "), std::string::npos) << logText;
}

TEST_F(RunFailuresTest, AMissingSourceRootIsAFatalError) {
  drives = "C=" + tmp / "unplugged" + ";D=" + dst;
  MakeDirs(dst + "/BAK_C/OLD");
  WriteFile(dst + "/BAK_C/OLD/$backup.zip", "the old backup");
  // Counter 1: a full run, which must not empty the destination of a missing source.
  WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nCounter=1\nList0=\"Backup: C: --> D:, \"\n");
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(ReadFile(log).find("Fatal Error: Cannot Set directory : C:\r\nDrive C: is not ready: "
                               "its folder " + tmp / "unplugged" + " does not exist\r\n"),
            std::string::npos)
      << ReadFile(log);
  EXPECT_EQ(ReadFile(dst + "/BAK_C/OLD/$backup.zip"), "the old backup");
}

TEST_F(RunFailuresTest, ARelativeRootInTheDriveVariableIsNamedAtStart) {
  drives = "C=c;D=" + dst;
  WriteSettings(kOneJob);
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string said = "VELTBACK_DRIVES: \"C=c\" is left out";
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("VeltBack: " + said), std::string::npos) << logText;
  EXPECT_NE(logText.find("Fatal Error: Cannot Set directory : C:\r\n"
                         "Drive C: is not in the drive table"),
            std::string::npos)
      << logText;
}

TEST_F(RunFailuresTest, ADestinationDriveThatIsNotThereIsNamedAsTheReason) {
  WriteFile(src + "/f.txt", "f");
  struct Case {
    std::string drives, job, reason;
  } cases[] = {
      {"C=" + src + ";D=" + dst, "Backup: C: --> Q:, ",
       "Drive Q: is not in the drive table (VELTBACK_DRIVES or [Drives])"},
      {"C=" + src + ";E=" + tmp / "gone", "Backup: C: --> E:, ",
       "Drive E: is not ready: its folder " + tmp / "gone" + " does not exist"},
  };
  for (const Case& c : cases) {
    drives = c.drives;
    WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=\"" + c.job + "\"\n");
    CommandResult r = Run({"/SAGERUN"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    std::string logText = ReadFile(log);
    std::string fatal = "Fatal Error: Cannot create directory : " + c.job.substr(15, 2) + "\\BAK_C\r\n";
    EXPECT_NE(logText.find(fatal + c.reason + "\r\n"), std::string::npos) << logText;
  }
  EXPECT_FALSE(Exists(tmp / "gone"));
}

TEST_F(RunFailuresTest, BadJobTextsAreRefusedAndTheOthersRun) {
  WriteFile(src + "/f.txt", "f");
  WriteSettings(
      "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=Backup C to D\n"
      "List1=\"Backup: C: --> D:, ..\\escape\"\nList2=\"Backup: C: --> D:, \"\n");
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Invalid Job: Backup C to D"), std::string::npos) << logText;
  EXPECT_NE(logText.find("Invalid Job: Backup: C: --> D:, ..\\escape"), std::string::npos);
  EXPECT_TRUE(Exists(dst + "/BAK_C/$backup.zip"));
  EXPECT_FALSE(Exists(tmp / "escape"));
}

TEST_F(RunFailuresTest, AFifoNamedLikeAControlFileDoesNotBlockTheWalk) {
  MakeDirs(src + "/piped");
  MakeDirs(src + "/plain");
  ASSERT_EQ(mkfifo((src + "/piped/$backup.hlt").c_str(), 0644), 0);
  WriteFile(src + "/piped/p.txt", "p");
  WriteFile(src + "/plain/q.txt", "q");
  WriteSettings(kOneJob);
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A halt file that cannot be read counts as empty: the directory is left out.
  EXPECT_TRUE(Exists(dst + "/BAK_C/plain/$backup.zip"));
  EXPECT_FALSE(Exists(dst + "/BAK_C/piped"));
}

TEST_F(RunFailuresTest, DamagedSettingsReadAsDefaultsAndAreKept) {
  // Every byte of the text, the NUL inside it too, and not one past it.
  const char text[] = "\x01\x02 not an ini [file\n\0\xff";
  const std::string damaged(text, sizeof text - 1);
  WriteFile(config, damaged);
  drives = "C=" + src;  // one drive: no job can be built, so the run has nothing to do
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The default countdown of 20 seconds (cut short by Enter): the settings read as defaults.
  EXPECT_NE(r.out.find("Time to Autostart: 20 Sec"), std::string::npos) << r.out;
  // and the run says so, on the terminal and in the log.
  const std::string said = "The settings file " + config + " cannot be read";
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_NE(ReadFile(log).find("VeltBack: " + said), std::string::npos);
  EXPECT_EQ(ReadFile(config + ".bad"), damaged);
  EXPECT_NE(ReadFile(config).find("AutoStartDelay=20"), std::string::npos);
}

TEST_F(RunFailuresTest, SigtermAbortsBetweenDirectories) {
  for (int i = 0; i < 1000; ++i) {
    std::string d = src + "/d" + std::to_string(i);
    MakeDirs(d);
    WriteFile(d + "/f.txt", std::string(1000, 'x'));
  }
  WriteSettings(kOneJob);
  SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, Env(), NoDisplay());
  ASSERT_TRUE(p.WaitForOutput("Created: ", 20000)) << p.out();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 2) << p.out();
  EXPECT_NE(p.out().find("Waiting for Abort Acknoledge ..."), std::string::npos);
  // The counter moves only after a completed run: an aborted full run is a full run again.
  EXPECT_NE(ReadFile(config).find("Counter=50"), std::string::npos) << ReadFile(config);
  // The run stopped early, and the directory being backed up was finished: every archive
  // written is whole.
  std::vector<std::string> check = {"python3", "-c",
                                    "import sys, zipfile\n"
                                    "for p in sys.argv[1:]: assert zipfile.ZipFile(p).testzip() is None, p"};
  for (auto& e : std::filesystem::recursive_directory_iterator(dst))
    if (e.path().filename() == "$backup.zip") check.push_back(e.path().string());
  EXPECT_GT(check.size(), 3u);
  EXPECT_LT(check.size(), 3u + 1000u);  // not every directory was done
  CommandResult whole = RunCommand(check);
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

using WriteFaultRunTest = VeltBackFixture;

// A run of veltback whose writes to files whose path holds the text fail as the fault says
// (platform/test_seams.h).
CommandResult RunWithWriteFault(const std::map<std::string, std::string>& env, const std::string& fault) {
  CommandOptions options;
  options.env = env;
  options.env["VELTBACK_TEST_WRITE_FAULT"] = fault;
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.input = "\n";
  return RunCommand({"timeout", "60", BuiltProgram("bin/veltback"), "/SAGERUN"}, options);
}

TEST_F(WriteFaultRunTest, AnIoErrorIsNoFullDiskTheDirectoryIsNamedAndTheRunGoesOn) {
  // Every write into the destination of one directory fails with EIO: no media prompt, no
  // termination, the reason in the log, and the other directories backed up.
  MakeDirs(src + "/bad");
  MakeDirs(src + "/good");
  WriteFile(src + "/bad/b.txt", std::string(50000, 'b'));
  WriteFile(src + "/good/g.txt", "good");
  WriteSettings(kOneJob);
  CommandResult r = RunWithWriteFault(Env(), "EIO:/BAK_C/bad/");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\bad : Output file write failure (Input/output error)\r\n"),
            std::string::npos)
      << logText;
  EXPECT_EQ(logText.find("Disk Error:"), std::string::npos) << logText;
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\good\\$backup.zip"), std::string::npos) << r.out;
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/good/$backup.zip"), std::vector<std::string>{"g.txt"});
  EXPECT_FALSE(Exists(dst + "/BAK_C/bad/$backup.zip"));
  for (const std::string& n : {std::string("bad"), std::string("good")})
    for (auto& e : std::filesystem::directory_iterator(dst + "/BAK_C/" + n))
      EXPECT_EQ(e.path().filename().string().rfind("_Z", 0), std::string::npos) << e.path();

  // A full disk stays a full disk: the same directory goes to the media prompts.
  CommandResult full = RunWithWriteFault(Env(), "ENOSPC:/BAK_C/bad/");
  EXPECT_EQ(full.exitCode, 2) << full.out << full.err;
  EXPECT_NE(ReadFile(log).find("Disk Error: There are too many files into the source directory: C:\\bad : Terminate"),
            std::string::npos);
}

TEST_F(WriteFaultRunTest, AWriteThatMakesNoProgressEndsInsteadOfHanging) {
  // write() answering 0 for the log and for the directory lists once looped for ever.
  MakeDirs(src + "/dir");
  WriteFile(src + "/dir/a.txt", "a");
  WriteSettings(std::string(kOneJob) + "[Options]\nCreateDirectoryList=1\n");
  for (const char* target : {"VeltBack.LOG", "$backup.dir"}) {
    SCOPED_TRACE(target);
    CommandResult r = RunWithWriteFault(Env(), std::string("ZERO:") + target);
    EXPECT_NE(r.exitCode, 124) << "the run hung";
    EXPECT_LT(r.exitCode, 128) << r.out << r.err;
  }
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

using ListReadRunTest = VeltBackFixture;

TEST_F(ListReadRunTest, AnIncludeListThatFailsToReadArchivesNothingOfTheDirectory) {
  // "$backup.inc" whose reading fails (a link to /proc/self/mem, whose first bytes give EIO):
  // no end of the list, and nothing archived from it; the other directories go on.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  MakeDirs(src + "/listed");
  MakeDirs(src + "/plain");
  WriteFile(src + "/listed/a.txt", "a");
  WriteFile(src + "/plain/p.txt", "p");
  ASSERT_EQ(symlink("/proc/self/mem", (src + "/listed/$backup.inc").c_str()), 0);
  WriteSettings(kOneJob);
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\listed : Input file read failure\r\n"), std::string::npos) << logText;
  EXPECT_FALSE(Exists(dst + "/BAK_C/listed/$backup.zip"));
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/plain/$backup.zip"), std::vector<std::string>{"p.txt"});
}

}  // namespace
}  // namespace vbtest
