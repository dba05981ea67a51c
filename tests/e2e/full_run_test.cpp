// A full run never leaves the user with less than they had: killed or interrupted at chosen
// instants it leaves every archive old or new and whole, the next run is full again and ends
// with the tree a full run makes; damaged archives, temporary files of a killed run, a file
// that keeps growing, links and mounts in the destination are dealt with.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/e2e/spawned_program.h"
#include "tests/e2e/veltback_fixture.h"
#include "tests/support/readers.h"
#include "tests/support/small_tmpfs.h"

namespace vbtest {
namespace {

namespace fs = std::filesystem;

std::string Settings(const std::string& counter, const std::string& extra = "") {
  return "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=" + counter +
         "\nList0=\"Backup: C: --> D:, \"\n" + extra;
}

void WriteRandomFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(path, std::ios::binary) << data;
}

// Every file below a folder: its path, and for an archive its entries (name, CRC, size) as
// Python's zipfile reads them, for any other file its bytes' hash. Two trees are equal when
// these are.
std::string TreeListing(const std::string& dir) {
  CommandResult r = RunCommand(
      {"python3", "-c",
       "import hashlib, os, sys, zipfile\n"
       "root = sys.argv[1]\n"
       "for d, subs, files in sorted(os.walk(root)):\n"
       "  subs.sort()\n"
       "  print('dir', os.path.relpath(d, root))\n"
       "  for f in sorted(files):\n"
       "    p = os.path.join(d, f)\n"
       "    if f == '$backup.zip':\n"
       "      z = zipfile.ZipFile(p)\n"
       "      print(os.path.relpath(p, root), sorted((i.filename, i.CRC, i.file_size) for i in z.infolist()))\n"
       "    else:\n"
       "      print(os.path.relpath(p, root), hashlib.sha1(open(p, 'rb').read()).hexdigest())\n",
       dir});
  return r.out + r.err;
}

std::vector<std::string> ArchivesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == "$backup.zip") found.push_back(fs::relative(e.path(), dir).string());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> TempFilesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("_Z", 0) == 0 || name.find(".~vb") != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

class FullRunTest : public VeltBackFixture {
 protected:
  std::map<std::string, std::string> RunEnv(const std::string& halt = "") const {
    std::map<std::string, std::string> env = Env();
    if (!halt.empty()) env["VELTBACK_TEST_HALT"] = halt;
    return env;
  }

  // One unattended run; its exit status (128 + the signal for a killed run) and its output.
  int RunOnce(const std::string& halt = "", std::string* out = nullptr) const {
    SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, RunEnv(halt), NoDisplay());
    int status = p.Wait();
    if (out) *out = p.out();
    return status;
  }

  void MakeSource() {
    for (int i = 0; i < 6; ++i) {
      std::string d = src + "/d" + std::to_string(i);
      MakeDirs(d + "/sub");
      WriteFile(d + "/a.txt", std::string(3000 + i, 'a' + i));
      WriteRandomFile(d + "/r.bin", 20000, i);
      WriteFile(d + "/sub/s.txt", "sub " + std::to_string(i));
    }
    MakeDirs(src + "/gone/deeper");
    WriteFile(src + "/gone/g.txt", "soon gone");
    WriteFile(src + "/gone/deeper/x.txt", "x");
    WriteFile(src + "/top.txt", "top");
  }

  // What changes between the backup and the full run under test: a directory and a file go,
  // a file changes, a directory comes.
  void ChangeSource() {
    fs::remove_all(src + "/gone");
    fs::remove(src + "/d1/a.txt");
    WriteFile(src + "/d2/a.txt", "changed");
    MakeDirs(src + "/new");
    WriteFile(src + "/new/n.txt", "new");
  }

  // What a completed full run of the present source makes, in a folder of its own.
  std::string ReferenceListing(const std::string& extra = "") {
    const std::string refDst = tmp / "reference";
    const std::string refConfig = tmp / "reference.conf";
    const std::string refLog = tmp / "reference.LOG";
    fs::remove_all(refDst);
    MakeDirs(refDst);
    std::map<std::string, std::string> env = RunEnv();
    env["VELTBACK_DRIVES"] = "C=" + src + ";D=" + refDst;
    env["VELTBACK_CONFIG"] = refConfig;
    env["VELTBACK_LOG"] = refLog;
    WriteFile(refConfig, Settings("1", extra));
    SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, env, NoDisplay());
    EXPECT_EQ(p.Wait(), 0) << p.out();
    return TreeListing(refDst);
  }

  // Each archive named is there and whole for the readers.
  void ExpectWholeArchives(const std::vector<std::string>& archives, const std::string& when) {
    for (const std::string& a : archives) {
      ASSERT_TRUE(fs::exists(dst + "/" + a)) << when << ": " << a << " is gone";
      ReadersVerdict v = CheckWithReaders(dst + "/" + a, "", false, "python,bsdtar");
      EXPECT_TRUE(v.ok) << when << ": " << a << "\n" << v.output;
    }
  }

};

TEST_F(FullRunTest, AKilledFullRunLeavesEveryArchiveAndTheNextRunIsFullAndCompletes) {
  struct Case {
    const char* halt;
    const char* extra;  // settings beside the job
  } cases[] = {
      {"directory:3:kill", ""},  // between two directories
      {"entry:5:kill", ""},      // while a file is compressed into a temporary archive
      {"replace:4:kill", ""},    // a new archive flushed, the old one not yet replaced
      {"remove:1:kill", ""},     // while what the source no longer holds is removed
      {"copy:4:kill", "[Zip]\nCopyFilesOnly=1\n"},  // a copy flushed, not yet renamed
  };
  MakeSource();
  const std::string backup = tmp / "backup";
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halt);
    // The backup that the user has: a completed full run of the source as it was.
    fs::remove_all(src);
    MakeDirs(src);
    MakeSource();
    fs::remove_all(dst);
    MakeDirs(dst);
    WriteSettings(Settings("1", c.extra));
    ASSERT_EQ(RunOnce(), 0);
    const std::vector<std::string> before = ArchivesBelow(dst);
    if (std::string(c.extra).empty()) {
      ASSERT_GE(before.size(), 8u);
    }
    ChangeSource();
    const std::string reference = ReferenceListing(c.extra);
    if (first) {
      EXPECT_NE(reference, TreeListing(dst));  // the change shows in the tree
    }
    first = false;

    // The full run, killed at the chosen instant.
    WriteSettings(Settings("1", c.extra));
    ASSERT_EQ(RunOnce(c.halt), 128 + SIGKILL);
    for (const std::string& a : before) {
      // A directory that is gone from the source may already have been removed by the prune.
      if (a.rfind("BAK_C/gone", 0) == 0 && std::string(c.halt).rfind("remove", 0) == 0) continue;
      ExpectWholeArchives({a}, "after the kill");
    }
    // The counter was stored so that the killed run is run again as it was: full.
    EXPECT_NE(ReadFile(config).find("Counter=1\n"), std::string::npos) << ReadFile(config);

    std::string out;
    ASSERT_EQ(RunOnce("", &out), 0) << out;
    EXPECT_NE(out.find("Full Backup"), std::string::npos) << out;
    EXPECT_EQ(TreeListing(dst), reference);
    EXPECT_EQ(TempFilesBelow(dst), std::vector<std::string>{});
    // Completed, the counter has moved on: the next run is incremental.
    EXPECT_NE(ReadFile(config).find("Counter=0\n"), std::string::npos) << ReadFile(config);
  }
}

TEST_F(FullRunTest, AnInterruptedFullRunSaysSoExitsTwoAndIsFullAgain) {
  MakeSource();
  MakeDirs(src + "/no files/below");  // folders without an archive
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  const std::vector<std::string> before = ArchivesBelow(dst);
  ChangeSource();
  const std::string reference = ReferenceListing();

  WriteSettings(Settings("1"));
  std::string out;
  EXPECT_EQ(RunOnce("directory:3:int", &out), 2) << out;
  ExpectWholeArchives(before, "after Ctrl+C");
  const std::string log = ReadFile(this->log);
  size_t aborted = log.find("Backup aborted at ");
  ASSERT_NE(aborted, std::string::npos) << log;
  EXPECT_GT(aborted, log.rfind("Created: "));  // after the lines of what was done
  EXPECT_NE(out.find("Backup aborted at "), std::string::npos) << out;
  EXPECT_NE(ReadFile(config).find("Counter=1\n"), std::string::npos);

  ASSERT_EQ(RunOnce("", &out), 0) << out;
  EXPECT_NE(out.find("Full Backup"), std::string::npos);
  EXPECT_EQ(TreeListing(dst), reference);
  // The summary counts archives: every one is made afresh, none is unchanged, and a folder
  // without files has none to count.
  EXPECT_NE(out.find("Backup completed: " + std::to_string(ArchivesBelow(dst).size()) +
                     " archives created, 0 updated, 0 unchanged; "),
            std::string::npos)
      << out;
}

TEST_F(FullRunTest, ASecondInterruptCutsTheDirectoryInProgressShortAndKeepsItsArchive) {
  MakeDirs(src + "/big");
  WriteRandomFile(src + "/big/huge.bin", 48 << 20, 7);
  WriteFile(src + "/big/small.txt", "small");
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  const std::string archive = dst + "/BAK_C/big/$backup.zip";
  const std::string old = ReadFile(archive);
  WriteRandomFile(src + "/big/huge.bin", 48 << 20, 8);  // changed: the next run rewrites it

  WriteSettings(Settings("50"));
  std::string out;
  EXPECT_EQ(RunOnce("entry:1:int2", &out), 2) << out;
  EXPECT_EQ(ReadFile(archive), old);  // the old archive stays
  EXPECT_EQ(TempFilesBelow(dst), std::vector<std::string>{});
  const std::string log = ReadFile(this->log);
  EXPECT_NE(log.find("Not backed up: C:\\big : Interrupted"), std::string::npos) << log;
  EXPECT_NE(log.find("Backup aborted at "), std::string::npos) << log;
}

TEST_F(FullRunTest, AFileThatGrowsWithoutEndIsReadUpToItsSizeWhenOpened) {
  MakeDirs(src + "/grow");
  const std::string grower = src + "/grow/growing.log";
  WriteRandomFile(grower, 1 << 20, 3);
  WriteFile(src + "/grow/other.txt", "other");
  // The writer outruns the compression of random bytes (1 GiB at most, so that a run that
  // chases it still ends).
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0};
  std::thread writer([&] {
    std::string chunk(1 << 20, '\0');
    std::mt19937 gen(5);
    for (char& ch : chunk) ch = static_cast<char>(gen());
    std::ofstream f(grower, std::ios::binary | std::ios::app);
    while (!stop && written < (1ull << 30)) {
      f.write(chunk.data(), chunk.size());
      f.flush();
      written += chunk.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // about 100 MB/s
    }
  });
  WriteSettings(Settings("1"));
  std::string out;
  EXPECT_EQ(RunOnce("", &out), 0) << out;
  stop = true;
  writer.join();
  const std::string archive = dst + "/BAK_C/grow/$backup.zip";
  ReadersVerdict v = CheckWithReaders(archive, "", false, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
  // The entry holds the start of the file, as it was when it was opened: far less than was
  // written meanwhile.
  CommandResult r = RunCommand({"python3", "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "data = z.read('growing.log')\n"
                                "assert open(sys.argv[2], 'rb').read(len(data)) == data\n"
                                "print(len(data))",
                                archive, grower});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(std::stoull(r.out), 1ull << 20);
  EXPECT_LT(std::stoull(r.out), 256ull << 20) << "of " << written << " bytes written";
  fs::remove(grower);
}

TEST_F(FullRunTest, ADamagedArchiveIsSetAsideAndMadeAnew) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"truncated", [](const std::string& a) { truncate(a.c_str(), 100); }},
      {"overwritten", [](const std::string& a) { WriteFile(a, std::string(5000, 'z')); }},
      {"a directory", [](const std::string& a) {
         fs::remove(a);
         MakeDirs(a + "/inside");
       }},
      {"a FIFO", [](const std::string& a) {
         fs::remove(a);
         mkfifo(a.c_str(), 0600);
       }},
  };
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "alpha");
  WriteFile(src + "/docs/b.txt", std::string(4000, 'b'));
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  const std::string archive = dst + "/BAK_C/docs/$backup.zip";
  const std::string bad = dst + "/BAK_C/docs/$backup.bad";
  WriteFile(bad, "an older one");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage(archive);
    WriteFile(src + "/docs/b.txt", std::string(4000, 'c'));  // nothing else would need a run
    WriteSettings(Settings("50"));
    std::string out;
    EXPECT_EQ(RunOnce("", &out), 0) << out;
    ReadersVerdict v = CheckWithReaders(archive, src + "/docs", true, "python,bsdtar");
    EXPECT_TRUE(v.ok) << v.output;
    EXPECT_TRUE(fs::exists(fs::symlink_status(bad)));
    EXPECT_NE(ReadFile(log).find("Damaged archive set aside: D:\\BAK_C\\docs\\$backup.zip is now "
                                 "D:\\BAK_C\\docs\\$backup.bad"),
              std::string::npos)
        << ReadFile(log);
    EXPECT_EQ(ReadFile(log).find("Not backed up"), std::string::npos) << ReadFile(log);
  }
}

TEST_F(FullRunTest, TemporaryFilesOfAKilledRunAreRemovedByTheNextRunOfTheirDirectory) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "alpha");
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  for (const char* name : {"_Za12345", "_Zq7", "a.txt.~vb4242.0", "$backup.dir.~vb17.3"})
    WriteFile(dst + "/BAK_C/docs/" + name, "left behind");
  WriteFile(dst + "/BAK_C/docs/_Zebra", "not ours");  // the name only looks like one
  WriteFile(src + "/docs/a.txt", "changed");
  WriteSettings(Settings("50"));
  ASSERT_EQ(RunOnce(), 0);
  EXPECT_EQ(TempFilesBelow(dst), std::vector<std::string>{dst + "/BAK_C/docs/_Zebra"});
}

TEST_F(FullRunTest, RemovingWhatIsGoneNeverFollowsALinkNorLeavesTheFilesystem) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "alpha");
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  // Stale things below the destination: a link to a folder outside it, a folder holding a link
  // to a file outside it, and a stale folder that is another filesystem's mount point.
  const std::string outside = tmp / "outside";
  MakeDirs(outside);
  WriteFile(outside + "/precious.txt", "keep me");
  fs::create_directory_symlink(outside, dst + "/BAK_C/linked");
  MakeDirs(dst + "/BAK_C/stale");
  fs::create_symlink(outside + "/precious.txt", dst + "/BAK_C/stale/link.txt");
  MakeDirs(dst + "/BAK_C/mounted");
  SmallTmpfs other(dst + "/BAK_C/mounted", "1m");
  if (other.mounted()) WriteFile(dst + "/BAK_C/mounted/theirs.txt", "theirs");

  WriteSettings(Settings("1"));
  std::string out;
  int status = RunOnce("", &out);
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/BAK_C/linked")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/BAK_C/stale")));
  if (!other.mounted()) {
    EXPECT_EQ(status, 0) << out;
    GTEST_SKIP() << "the mount point part needs root to mount a tmpfs";
  }
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(ReadFile(dst + "/BAK_C/mounted/theirs.txt"), "theirs");
  EXPECT_NE(ReadFile(log).find("Not removed: D:\\BAK_C\\mounted : the directory lies on another filesystem"),
            std::string::npos)
      << ReadFile(log);
}

TEST_F(FullRunTest, ARootSwappedForALinkDuringAFullRunTouchesNothingWhereTheLinkPoints) {
  MakeSource();
  WriteSettings(Settings("1"));
  ASSERT_EQ(RunOnce(), 0);
  ChangeSource();  // "gone" is stale now: the full run removes it at the end
  const std::string outside = tmp / "outside";
  MakeDirs(outside + "/gone");
  WriteFile(outside + "/gone/precious.txt", "keep me");
  WriteFile(outside + "/precious.txt", "keep me too");

  // One thread: the instant between two directories is then one of the whole run (on several,
  // the directories after it may be done already, and nothing is left to notice the swap).
  WriteSettings(Settings("1", "[Zip]\nThreads=1\n"));
  SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, RunEnv("directory:2:stop"), NoDisplay());
  ASSERT_TRUE(p.WaitUntilStopped(30000)) << p.out();
  // Between its checks and its removals, the root becomes a link to a folder of the user's.
  fs::rename(dst + "/BAK_C", dst + "/BAK_C.real");
  fs::create_directory_symlink(outside, dst + "/BAK_C");
  p.Signal(SIGCONT);
  EXPECT_EQ(p.Wait(), 1) << p.out();
  EXPECT_EQ(ReadFile(outside + "/gone/precious.txt"), "keep me");
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "keep me too");
  std::vector<std::string> written;
  for (auto& e : fs::recursive_directory_iterator(outside)) written.push_back(e.path().string());
  std::string listed;
  for (const std::string& w : written) listed += w + "\n";
  EXPECT_EQ(written.size(), 3u) << "the run wrote where the link points:\n" << listed;
  // The job ends at the next directory; what it had not reached keeps its backup, and the
  // next start is a full run again.
  EXPECT_NE(ReadFile(log).find(" no longer leads below the directory the run checked"), std::string::npos)
      << ReadFile(log);
  EXPECT_TRUE(fs::exists(dst + "/BAK_C.real/gone/$backup.zip"));
  EXPECT_NE(ReadFile(config).find("Counter=1\n"), std::string::npos);
}

}  // namespace
}  // namespace vbtest
