// [Zip] Threads: a run on several threads writes and shows what the sequential run does, byte for
// byte: every archive, every directory list, the log, the report lines and the prompts of a
// full disk; an abort leaves each archive old or new.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>

#include "tests/e2e/spawned_program.h"
#include "tests/e2e/veltback_fixture.h"
#include "tests/support/readers.h"
#include "tests/support/small_tmpfs.h"

namespace vbtest {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kOld = 1600000000;

std::string Settings(int threads, const std::string& counter = "50") {
  return "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=" + counter +
         "\nList0=\"Backup: C: --> D:, \"\n[Zip]\nThreads=" + std::to_string(threads) + "\n";
}

void SetMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Bytes a file of a random tree holds: text, noise, runs, or nothing.
std::string RandomData(std::mt19937& random, size_t size) {
  static const char* words[] = {"backup ", "archive ", "entry\r\n", "deflate ", "tree\n"};
  std::string data;
  const int kind = random() % 3;
  while (data.size() < size) {
    if (kind == 0) data += static_cast<char>(random());
    else if (kind == 1) data.append(1 + random() % 200, static_cast<char>('a' + random() % 4));
    else data += words[random() % 5];
  }
  data.resize(size);
  return data;
}

// A random tree of folders three deep with files of every size, a control file or two, and one
// 20 MiB file. Times fixed, so that only the run decides what is written.
void MakeRandomTree(const std::string& root, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> dirs = {root};
  for (int i = 0; i < 40; ++i) {
    std::string parent = dirs[random() % dirs.size()];
    if (std::count(parent.begin() + root.size(), parent.end(), '/') >= 3) parent = root;
    std::string name = parent + "/Dir " + std::to_string(i) + (i % 4 == 0 ? "x" : "");
    MakeDirs(name);
    dirs.push_back(name);
  }
  const size_t sizes[] = {0, 1, 90, 4000, 65536, 300000, 1 << 20, 5 << 20};
  for (size_t d = 0; d < dirs.size(); ++d) {
    const int files = random() % 12;
    for (int f = 0; f < files; ++f)
      WriteFile(dirs[d] + "/file" + std::to_string(f) + (f % 5 == 0 ? ".zip" : ".txt"),
                RandomData(random, sizes[random() % (d % 3 ? 6 : 8)]));
  }
  WriteFile(dirs[3] + "/big.bin", RandomData(random, 20 << 20));
  WriteFile(dirs[5] + "/$backup.exc", "*.zip\n");
  WriteFile(dirs[7] + "/$backup.hlt", "stop");
  for (auto& e : fs::recursive_directory_iterator(root)) SetMtime(e.path().string(), kOld);
}

// Two folders of files past the size held in memory (text, noise or runs, one just past it),
// which are compressed ahead into spill files beside the temporary archive, and a few small
// folders. Times fixed.
void MakeBigFolders(const std::string& root, unsigned seed) {
  std::mt19937 random(seed);
  for (int d = 0; d < 2; ++d) {
    const std::string dir = root + "/big " + std::to_string(d);
    MakeDirs(dir);
    for (int f = 0; f < 3; ++f)
      WriteFile(dir + "/file" + std::to_string(f) + ".dat", RandomData(random, (4u << 20) + 1 + (d + f) * 250000));
    WriteFile(dir + "/small.txt", RandomData(random, 2000));
  }
  for (int d = 0; d < 3; ++d) {
    MakeDirs(root + "/small " + std::to_string(d));
    WriteFile(root + "/small " + std::to_string(d) + "/s.txt", RandomData(random, 5000));
  }
  for (auto& e : fs::recursive_directory_iterator(root)) SetMtime(e.path().string(), kOld);
}

// Every file below a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> TreeFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().string().substr(root.size())] = ReadFile(e.path().string());
    else if (e.is_directory()) files[e.path().string().substr(root.size())] = "(folder)";
  return files;
}

// The log with its start line's date and time masked.
std::string MaskedLog(const std::string& text) {
  return std::regex_replace(text, std::regex("started at [0-9/]+, [0-9:]+"), "started at (time)");
}

// What the run printed that says what it did, in its order.
std::vector<std::string> ShownLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find("Elapsed") == std::string::npos && line.find("elapsed") == std::string::npos)
      lines.push_back(line);
  return lines;
}

struct RunOutput {
  int exitCode = -1;
  std::map<std::string, std::string> files;
  std::string log;
  std::vector<std::string> shown;
};

class ParallelRunTest : public VeltBackFixture {
 protected:
  RunOutput RunWith(int threads) {
    WriteSettings(Settings(threads));
    fs::remove(log);
    CommandResult r = Run({"/SAGERUN"});
    RunOutput o;
    o.exitCode = r.exitCode;
    o.files = TreeFiles(dst);
    o.log = MaskedLog(ReadFile(log));
    o.shown = ShownLines(r.out);
    return o;
  }

  void ExpectSame(const RunOutput& a, const RunOutput& b, int threads) {
    EXPECT_EQ(a.exitCode, b.exitCode) << threads;
    EXPECT_EQ(a.log, b.log) << threads;
    EXPECT_EQ(a.shown, b.shown) << threads;
    ASSERT_EQ(a.files.size(), b.files.size()) << threads;
    for (const auto& [name, bytes] : a.files) {
      auto it = b.files.find(name);
      ASSERT_NE(it, b.files.end()) << threads << " " << name;
      EXPECT_TRUE(it->second == bytes) << threads << " " << name;
    }
  }
};

// A first run and an incremental one after changes, on 1, 2 and 7 threads, from the same start.
TEST_F(ParallelRunTest, EveryThreadCountWritesAndShowsTheSame) {
  MakeRandomTree(src, 1401);
  std::map<int, RunOutput> first;
  for (int threads : {1, 2, 7}) {
    fs::remove_all(dst);
    MakeDirs(dst);
    first[threads] = RunWith(threads);
    fs::rename(dst, tmp / ("first" + std::to_string(threads)));
  }
  ASSERT_EQ(first[1].exitCode, 0) << first[1].log;
  EXPECT_GT(first[1].files.size(), 60u);
  EXPECT_NE(first[1].log.find("Created: "), std::string::npos);
  ExpectSame(first[1], first[2], 2);
  ExpectSame(first[1], first[7], 7);
  ReadersVerdict v = CheckWithReaders(tmp / "first7/BAK_C/$backup.zip");
  EXPECT_TRUE(v.ok) << v.output;

  // Some files change, one goes, one comes.
  std::mt19937 random(7);
  int changed = 0;
  for (auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file() || random() % 4 != 0) continue;
    WriteFile(e.path().string(), ReadFile(e.path().string()) + "more");
    SetMtime(e.path().string(), kOld + 3600);
    ++changed;
  }
  ASSERT_GT(changed, 5);
  WriteFile(src + "/new.txt", "new");
  SetMtime(src + "/new.txt", kOld + 3600);
  std::map<int, RunOutput> second;
  for (int threads : {1, 2, 7}) {
    fs::remove_all(dst);
    fs::copy(tmp / ("first" + std::to_string(threads)), dst,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (auto& e : fs::recursive_directory_iterator(dst))
      SetMtime(e.path().string(), kOld);  // the copies must not look newer than they were
    second[threads] = RunWith(threads);
  }
  ASSERT_EQ(second[1].exitCode, 0) << second[1].log;
  EXPECT_NE(second[1].log.find("Updated: "), std::string::npos);
  ExpectSame(second[1], second[2], 2);
  ExpectSame(second[1], second[7], 7);
}

// A removable destination that fills: each directory too big for it asks for a new medium, and
// no one is there to change it (Skip). The prompts, the lines around them and what was written
// come in the same order on every thread count.
TEST_F(ParallelRunTest, AFullDiskAsksTheSameQuestionsInTheSameOrder) {
  SmallTmpfs disk(dst, "600k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  drives = "C=" + src + ";D=" + dst + ":removable";
  std::mt19937 random(5);
  for (int i = 0; i < 12; ++i) {
    std::string d = src + "/d" + std::to_string(i);
    MakeDirs(d);
    WriteFile(d + "/small.txt", RandomData(random, 3000));
    if (i % 4 == 1) {
      std::string noise(700 * 1024, '\0');
      for (char& c : noise) c = static_cast<char>(random());
      WriteFile(d + "/big.bin", noise);
    }
  }
  for (auto& e : fs::recursive_directory_iterator(src)) SetMtime(e.path().string(), kOld);
  std::map<int, RunOutput> runs;
  for (int threads : {1, 2, 7}) {
    for (auto& e : fs::directory_iterator(dst)) fs::remove_all(e.path());
    runs[threads] = RunWith(threads);
  }
  size_t prompts = 0;
  for (size_t at = 0; (at = runs[1].log.find("Disk Error: ", at)) != std::string::npos; ++at) ++prompts;
  EXPECT_EQ(prompts, 3u) << runs[1].log;
  ExpectSame(runs[1], runs[2], 2);
  ExpectSame(runs[1], runs[7], 7);
}

// SIGTERM while many directories are in flight: the run ends as aborted, and every archive is
// either the old one, byte for byte, or a new one that the readers accept with the new files;
// no temporary archive stays behind.
TEST_F(ParallelRunTest, AnAbortLeavesEachArchiveOldOrNew) {
  for (int i = 0; i < 400; ++i) {
    std::string d = src + "/d" + std::to_string(i);
    MakeDirs(d);
    WriteFile(d + "/f.txt", std::string(3000 + i, 'a' + i % 26));
    WriteFile(d + "/g.bin", RandomData(*std::make_unique<std::mt19937>(i), 50000));
  }
  for (auto& e : fs::recursive_directory_iterator(src)) SetMtime(e.path().string(), kOld);
  WriteSettings(Settings(7));
  ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);
  const std::map<std::string, std::string> old = TreeFiles(dst);
  for (int i = 0; i < 400; ++i) {
    std::string f = src + "/d" + std::to_string(i) + "/f.txt";
    WriteFile(f, "changed " + std::to_string(i));
    SetMtime(f, kOld + 3600);
  }
  SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, Env(), NoDisplay());
  ASSERT_TRUE(p.WaitForOutput("Updated: ", 20000)) << p.out();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 2) << p.out();
  int kept = 0;
  std::vector<std::string> fresh;
  for (auto& e : fs::recursive_directory_iterator(dst)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name.rfind("_Z", 0), 0u) << e.path();
    if (name != "$backup.zip") continue;
    const std::string path = e.path().string();
    if (ReadFile(path) == old.at(path.substr(dst.size()))) ++kept;
    else fresh.push_back(path);
  }
  // A new archive holds the directory's new files: a few go through every reader, all through
  // Python's.
  for (size_t i = 0; i < fresh.size() && i < 3; ++i) {
    const std::string dir = fresh[i].substr(dst.size() + std::string("/BAK_C").size());
    ReadersVerdict v = CheckWithReaders(fresh[i], src + dir.substr(0, dir.rfind('/')), true);
    EXPECT_TRUE(v.ok) << fresh[i] << v.output;
  }
  std::vector<std::string> check = {"python3", "-c",
                                    "import sys, zipfile\n"
                                    "src, dst = sys.argv[1], sys.argv[2]\n"
                                    "for p in sys.argv[3:]:\n"
                                    "  z = zipfile.ZipFile(p)\n"
                                    "  assert z.testzip() is None, p\n"
                                    "  d = src + p[len(dst) + 6:-len('/$backup.zip')]\n"
                                    "  assert z.read('f.txt') == open(d + '/f.txt', 'rb').read(), p\n",
                                    src, dst};
  check.insert(check.end(), fresh.begin(), fresh.end());
  CommandResult whole = RunCommand(check);
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_FALSE(fresh.empty());
  EXPECT_GT(kept, 0);  // the run stopped early
}

// Folders of several big files: each is compressed ahead on its own thread, and the archives,
// lists, log and lines are those of the sequential run, first and after two of them change.
TEST_F(ParallelRunTest, FoldersOfBigFilesAreTheSameOnEveryThreadCount) {
  MakeBigFolders(src, 1402);
  std::map<int, RunOutput> first, second;
  for (int threads : {1, 2, 7}) {
    fs::remove_all(dst);
    MakeDirs(dst);
    first[threads] = RunWith(threads);
    for (const char* changed : {"/big 0/file1.dat", "/big 1/file2.dat"}) {
      WriteFile(src + changed, ReadFile(src + changed) + "more");
      SetMtime(src + changed, kOld + 3600);
    }
    second[threads] = RunWith(threads);
    for (const char* dir : {"/big 0", "/big 1"}) {
      ReadersVerdict v = CheckWithReaders(dst + "/BAK_C" + dir + "/$backup.zip", src + dir, true);
      EXPECT_TRUE(v.ok) << threads << dir << v.output;
    }
    for (const char* changed : {"/big 0/file1.dat", "/big 1/file2.dat"}) {
      const std::string bytes = ReadFile(src + changed);
      WriteFile(src + changed, bytes.substr(0, bytes.size() - 4));
      SetMtime(src + changed, kOld);
    }
  }
  ASSERT_EQ(first[1].exitCode, 0) << first[1].log;
  ASSERT_EQ(second[1].exitCode, 0) << second[1].log;
  EXPECT_NE(second[1].log.find("Updated: "), std::string::npos) << second[1].log;
  for (int threads : {2, 7}) {
    ExpectSame(first[1], first[threads], threads);
    ExpectSame(second[1], second[threads], threads);
  }
}

// A destination that fills while folders of big files are in flight, their spills on it too:
// the prompts, the lines around them and what was written are those of the sequential run. The
// first folder just fits once the spills give their room back; its subfolder, after it, does not.
TEST_F(ParallelRunTest, AFullDiskWithBigFilesInFlightAsksWhatTheSequentialRunAsks) {
  SmallTmpfs disk(dst, "23m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  drives = "C=" + src + ";D=" + dst + ":removable";
  std::mt19937 random(6);
  const std::pair<const char*, int> folders[] = {{"/d0", 5}, {"/d0/d1", 2}, {"/d2", 0}, {"/d3", 0}};
  for (const auto& [name, files] : folders) {
    const std::string dir = src + name;
    MakeDirs(dir);
    for (int f = 0; f < files; ++f) {
      std::string noise((4u << 20) + 50000 * (f + 1), '\0');
      for (char& c : noise) c = static_cast<char>(random());
      WriteFile(dir + "/noise" + std::to_string(f), noise);
    }
    WriteFile(dir + "/small.txt", RandomData(random, 3000));
  }
  for (auto& e : fs::recursive_directory_iterator(src)) SetMtime(e.path().string(), kOld);
  std::map<int, RunOutput> runs;
  for (int threads : {1, 2, 7}) {
    for (auto& e : fs::directory_iterator(dst)) fs::remove_all(e.path());
    runs[threads] = RunWith(threads);
  }
  EXPECT_NE(runs[1].log.find("Disk Error: "), std::string::npos) << runs[1].log;
  EXPECT_TRUE(runs[1].files.count("/BAK_C/d0/$backup.zip")) << runs[1].log;
  EXPECT_FALSE(runs[1].files.count("/BAK_C/d0/d1/$backup.zip")) << runs[1].log;
  ExpectSame(runs[1], runs[2], 2);
  ExpectSame(runs[1], runs[7], 7);
}

// Stopped while big files are spilled, then killed or ended by SIGTERM: every archive is the
// old one or a new one with the new files, no spill stays (they have no name), and the next run
// completes without a temporary file left.
TEST_F(ParallelRunTest, ARunEndedWhileFilesAreSpilledLeavesOldOrNewArchivesAndNoSpill) {
  MakeBigFolders(src, 1403);
  WriteSettings(Settings(7));
  ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::map<std::string, std::string> old = TreeFiles(dst);
    for (auto& e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      WriteFile(e.path().string(), ReadFile(e.path().string()) + "changed");
      SetMtime(e.path().string(), kOld + 3600 * (sig == SIGKILL ? 1 : 2));
    }
    std::map<std::string, std::string> env = Env();
    env["VELTBACK_TEST_HALT"] = "spill:3:stop";
    SpawnedProgram p({BuiltProgram("bin/veltback"), "/SAGERUN"}, env, NoDisplay());
    ASSERT_TRUE(p.WaitUntilStopped(20000)) << p.out();
    EXPECT_GE(OpenUnnamedFilesBelow(p.pid(), dst), 1) << "no spill on the destination when the run stopped";
    p.Signal(sig);
    p.Signal(SIGCONT);
    EXPECT_EQ(p.Wait(), sig == SIGKILL ? 128 + SIGKILL : 2) << p.out();
    std::vector<std::string> fresh;
    for (auto& e : fs::recursive_directory_iterator(dst)) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.rfind("_Zspill", 0), 0u) << e.path();
      // A killed run leaves its temporary archives and lists; a signal that is caught, none.
      if (sig != SIGKILL) {
        EXPECT_TRUE(name.rfind("_Z", 0) != 0 && name.find(".~vb") == std::string::npos) << e.path();
      }
      if (name != "$backup.zip") continue;
      const std::string path = e.path().string();
      if (ReadFile(path) != old.at(path.substr(dst.size()))) fresh.push_back(path);
    }
    for (const std::string& archive : fresh) {
      const std::string dir = archive.substr(dst.size() + std::string("/BAK_C").size());
      ReadersVerdict v = CheckWithReaders(archive, src + dir.substr(0, dir.rfind('/')), true, "python,bsdtar");
      EXPECT_TRUE(v.ok) << archive << v.output;
    }
    ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);
    for (auto& e : fs::recursive_directory_iterator(dst)) {
      EXPECT_NE(e.path().filename().string().rfind("_Z", 0), 0u) << e.path();
    }
    for (const char* dir : {"/big 0", "/big 1"}) {
      ReadersVerdict v = CheckWithReaders(dst + "/BAK_C" + dir + "/$backup.zip", src + dir, true, "python");
      EXPECT_TRUE(v.ok) << dir << v.output;
    }
  }
}

}  // namespace
}  // namespace vbtest
