// veltzip --threads=N: the entries compressed on several threads give the same archive, byte for
// byte, and the same warnings in the same order, as the sequential run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "tests/support/readers.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

// Text, noise, runs, empty files, a stored suffix, a UTF-8 name, a 20 MiB file and a 5 MiB one
// (both past the size that is compressed ahead), in two folders.
void MakeTree(const std::string& src) {
  std::mt19937 random(14);
  MakeDirs(src + "/sub");
  const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "\r\n", "epsilon "};
  for (int i = 0; i < 120; ++i) {
    std::string data;
    const int kind = i % 5;
    const size_t size = std::vector<size_t>{0, 1, 700, 40000, 300000, 1500000}[random() % 6];
    while (data.size() < size) {
      if (kind == 0) data += static_cast<char>(random());
      else if (kind == 1) data.append(1 + random() % 300, static_cast<char>('a' + random() % 3));
      else data += words[random() % 6];
    }
    data.resize(size);
    WriteFile(src + (i % 3 ? "/" : "/sub/") + "f" + std::to_string(i) + (i % 7 == 0 ? ".zip" : ".dat"), data);
  }
  WriteFile(src + "/K\xC3\xA4se.txt", "cheese");
  std::string big(20 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251 < 100 ? random() : i % 7);
  WriteFile(src + "/big.bin", big);
  WriteFile(src + "/sub/five.txt", std::string(5 << 20, 'x'));
  for (const std::string& n : ListDir(src)) SetMtime(src + "/" + n, kOld);
  for (const std::string& n : ListDir(src + "/sub")) SetMtime(src + "/sub/" + n, kOld);
}

TEST(ParallelEntries, EveryThreadCountWritesTheSameArchive) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeTree(src);
  std::string first;
  for (const char* threads : {"--threads=1", "--threads=2", "--threads=7", "--threads=0"}) {
    const std::string archive = dir / (std::string("a") + (threads + 10) + ".zip");
    CommandResult r = Veltzip(src, {threads, "-r", "-q", archive, "."});
    ASSERT_EQ(r.exitCode, 0) << threads << r.err;
    const std::string bytes = ReadFile(archive);
    if (first.empty()) {
      first = bytes;
      ReadersVerdict v = CheckWithReaders(archive);
      EXPECT_TRUE(v.ok) << v.output;
    } else {
      EXPECT_TRUE(bytes == first) << threads;
    }
  }
  // The environment says the same as the option.
  CommandResult r = Veltzip(src, {"-r", "-q", dir / "env.zip", "."}, {.env = {{"VELTZIP_THREADS", "5"}}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "env.zip") == first);
}

// An update replaces changed entries in their places and adds new files at the end; a file that
// cannot be read keeps its old entry; -l warns about a binary file once, in its place.
TEST(ParallelEntries, AnUpdateIsTheSameOnEveryThreadCount) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeTree(src);
  ASSERT_EQ(Veltzip(src, {"-r", "-q", dir / "old.zip", "."}).exitCode, 0);
  for (int i = 0; i < 120; i += 4) {
    std::string name = src + (i % 3 ? "/" : "/sub/") + "f" + std::to_string(i) + (i % 7 == 0 ? ".zip" : ".dat");
    WriteFile(name, ReadFile(name) + "changed " + std::to_string(i));
    SetMtime(name, kOld + 100);
  }
  SetMtime(src + "/big.bin", kOld + 100);  // replaced as well: enough work to go ahead
  WriteFile(src + "/new1.txt", std::string(90000, 'n'));
  WriteFile(src + "/sub/new2.bin", std::string(3000, '\x01') + "\x00\xff");
  const std::string locked = src + "/f8.dat";
  SetMtime(locked, kOld + 100);
  const bool asRoot = geteuid() == 0;
  std::string expectedErr;
  std::string expected;
  for (const char* threads : {"--threads=1", "--threads=3", "--threads=8"}) {
    const std::string archive = dir / (std::string("u") + (threads + 10) + ".zip");
    WriteFile(archive, ReadFile(dir / "old.zip"));
    const std::vector<std::string> args = {threads, "-u", "-r", "-l", archive, "."};
    CommandOptions options;
    if (asRoot) {
      // The file must be unreadable to the engine: it runs as another user.
      for (const std::string& d : {dir.path(), src, src + "/sub"}) chmod(d.c_str(), 0777);
      chmod(archive.c_str(), 0666);
      options.dropToUid = 65534;
    }
    chmod(locked.c_str(), 0);
    CommandResult r = Veltzip(src, args, options);
    chmod(locked.c_str(), 0644);
    ASSERT_TRUE(r.exitCode == 18) << threads << " " << r.exitCode << r.err;
    if (expected.empty()) {
      expected = ReadFile(archive);
      expectedErr = r.err;
      EXPECT_NE(r.err.find("could not open for reading: f8.dat"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("-l used on binary file"), std::string::npos) << r.err;
      EXPECT_EQ(ReadRaw(archive).code, 0);
    } else {
      EXPECT_TRUE(ReadFile(archive) == expected) << threads;
      EXPECT_EQ(r.err, expectedErr) << threads;
    }
  }
}

// One folder of five files past the size held in memory (one just past it) in text, noise and
// runs, and two small ones: the big ones are compressed ahead into spill files.
void MakeBigFiles(const std::string& src) {
  std::mt19937 random(1414);
  MakeDirs(src);
  const char* words[] = {"spill ", "file ", "stream\n", "entry ", "\r\n"};
  for (int i = 0; i < 5; ++i) {
    const size_t size = (4u << 20) + 1 + i * 600000;
    std::string data;
    while (data.size() < size) {
      if (i % 3 == 0) data += words[random() % 5];
      else if (i % 3 == 1) data += static_cast<char>(random());
      else data.append(1 + random() % 500, static_cast<char>('a' + random() % 3));
    }
    data.resize(size);
    WriteFile(src + "/big" + std::to_string(i) + (i == 3 ? ".zip" : ".dat"), data);
  }
  WriteFile(src + "/small.txt", "small");
  WriteFile(src + "/empty", "");
  for (const std::string& n : ListDir(src)) SetMtime(src + "/" + n, kOld);
}

// The archive and the warnings of a run on each thread count are those of the sequential run:
// plain, with -l (a binary file warned about in its place) and with a stored suffix (an entry
// left to its turn between the spilled ones).
TEST(ParallelEntries, BigFilesOfOneFolderGiveTheSameArchiveOnEveryThreadCount) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeBigFiles(src);
  const std::vector<std::vector<std::string>> optionSets = {{}, {"-l"}, {"-n", ".zip"}};
  for (const std::vector<std::string>& options : optionSets) {
    SCOPED_TRACE(options.empty() ? "plain" : options[0]);
    std::string first, firstErr;
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=7"}) {
      const std::string archive = dir / "a.zip";
      std::vector<std::string> args = {threads, "-r"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {archive, "."});
      CommandResult r = Veltzip(src, args);
      ASSERT_EQ(r.exitCode, 0) << threads << r.err;
      const std::string bytes = ReadFile(archive);
      unlink((archive).c_str());
      if (first.empty()) {
        first = bytes;
        firstErr = r.err;
        WriteFile(dir / "first.zip", bytes);
        ReadersVerdict v = CheckWithReaders(dir / "first.zip", options.empty() ? src : "", options.empty());
        EXPECT_TRUE(v.ok) << v.output;
      } else {
        EXPECT_TRUE(bytes == first) << threads;
        EXPECT_EQ(r.err, firstErr) << threads;
      }
    }
    if (options.size() == 1) {
      EXPECT_NE(firstErr.find("-l used on binary file"), std::string::npos) << firstErr;
    }
  }
  // Grown in place (-g), the archive itself is the output: the spills lie beside it.
  ASSERT_EQ(Veltzip(src, {"-q", dir / "small.zip", "small.txt"}).exitCode, 0);
  std::string grown;
  for (const char* threads : {"--threads=1", "--threads=7"}) {
    WriteFile(dir / "g.zip", ReadFile(dir / "small.zip"));
    CommandResult r =
        Veltzip(src, {threads, "-q", "-g", dir / "g.zip", "big0.dat", "big1.dat", "big2.dat", "big4.dat"});
    ASSERT_EQ(r.exitCode, 0) << threads << r.err;
    if (grown.empty()) grown = ReadFile(dir / "g.zip");
    else EXPECT_TRUE(ReadFile(dir / "g.zip") == grown) << threads;
  }
  EXPECT_EQ(ReadRaw(dir / "g.zip").entries.size(), 5u);
}

// A spill that cannot be written (a full disk, a failing one, every spill or only the later
// ones) leaves its entry to its turn: the same archive, and no failure.
TEST(ParallelEntries, ASpillThatCannotBeWrittenLeavesItsEntryToItsTurn) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeBigFiles(src);
  ASSERT_EQ(Veltzip(src, {"--threads=1", "-r", "-q", dir / "one.zip", "."}).exitCode, 0);
  const std::string expected = ReadFile(dir / "one.zip");
  // Spills are files without a name: what the system shows for them ends in "(deleted)".
  for (const char* fault : {"ENOSPC:(deleted)", "EIO:(deleted):3000000", "EDQUOT:(deleted):600000"}) {
    CommandOptions o;
    o.env["VELTBACK_TEST_WRITE_FAULT"] = fault;
    CommandResult r = Veltzip(src, {"--threads=4", "-r", "-q", dir / "a.zip", "."}, o);
    EXPECT_EQ(r.exitCode, 0) << fault << r.err;
    EXPECT_TRUE(ReadFile(dir / "a.zip") == expected) << fault;
    unlink((dir / "a.zip").c_str());
  }
}

// A small disk for the archive: one where the archive just fits (it does only if the spills give
// their room back in time: noise takes as much room spilled as in the archive), and one where it
// does not. Every thread count ends as the sequential run does, with the same archive or the
// same failure, and leaves nothing else on the disk.
TEST(ParallelEntries, AFullDiskIsMetWhereTheSequentialRunMeetsIt) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeDirs(src);
  std::mt19937 random(99);
  for (int i = 0; i < 6; ++i) {
    std::string noise((4u << 20) + 100000 * (i + 1), '\0');
    for (char& c : noise) c = static_cast<char>(random());
    WriteFile(src + "/noise" + std::to_string(i), noise);
  }
  WriteFile(src + "/small.txt", "small");
  ASSERT_EQ(Veltzip(src, {"--threads=1", "-r", "-l", "-q", dir / "one.zip", "."}).exitCode, 0);
  const uint64_t size = ReadFile(dir / "one.zip").size();
  const std::string disk = dir / "disk";
  for (uint64_t room : {size + (512 << 10), size / 2}) {
    SCOPED_TRACE(room);
    MakeDirs(disk);
    SmallTmpfs small(disk, std::to_string(room / 1024) + "k");
    if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    CommandResult first;
    std::string firstBytes;
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=7"}) {
      // -l warns about each noise file as it is written: the warnings show how far a run came.
      CommandResult r = Veltzip(src, {threads, "-r", "-l", disk + "/a.zip", "."});
      const std::vector<std::string> left = ListDir(disk);
      const std::string bytes = r.exitCode == 0 ? ReadFile(disk + "/a.zip") : "";
      unlink((disk + "/a.zip").c_str());
      if (std::string(threads) == "--threads=1") {
        first = r;
        firstBytes = bytes;
        EXPECT_EQ(r.exitCode, room > size ? 0 : 14) << r.err;
        EXPECT_NE(r.err.find("-l used on binary file"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.exitCode, first.exitCode) << threads << r.err;
        EXPECT_EQ(r.err, first.err) << threads;
        EXPECT_TRUE(bytes == firstBytes) << threads;
      }
      EXPECT_EQ(left, (r.exitCode == 0 ? std::vector<std::string>{"a.zip"} : std::vector<std::string>{}))
          << threads;
    }
  }
}

// Stopped while big files are spilled, then killed or ended by SIGTERM: the old archive stays
// byte for byte, no spill is left (they have no name), and after a kill the next run removes
// the temporary archive and completes.
TEST(ParallelEntries, AnUpdateEndedWhileFilesAreSpilledLeavesTheOldArchiveAndNoSpill) {
  TempDir dir;
  const std::string src = dir / "src";
  MakeBigFiles(src);
  const std::string out = dir / "out";
  MakeDirs(out);
  ASSERT_EQ(Veltzip(src, {"--threads=1", "-r", "-q", out + "/a.zip", "."}).exitCode, 0);
  const std::string old = ReadFile(out + "/a.zip");
  for (const std::string& n : ListDir(src)) SetMtime(src + "/" + n, kOld + 100);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    CommandOptions o;
    o.env["VELTBACK_TEST_HALT"] = "spill:3:stop";
    int spills = 0;
    StoppedRun r = VeltzipStoppedAt(src, {"--threads=4", "-u", "-r", "-q", out + "/a.zip", "."}, "none",
                                    [&](pid_t pid) {
                                      spills = OpenUnnamedFilesBelow(pid, out);
                                      kill(pid, sig);
                                    },
                                    o);
    ASSERT_TRUE(r.stopped) << r.result.err;
    EXPECT_GE(spills, 1) << "no spill beside the temporary archive when the run stopped";
    EXPECT_EQ(r.result.exitCode, 128 + sig) << r.result.err;
    EXPECT_TRUE(ReadFile(out + "/a.zip") == old);
    for (const std::string& name : ListDir(out)) {
      // A killed run leaves its temporary archive, for the next run to remove.
      EXPECT_TRUE(name == "a.zip" || (sig == SIGKILL && name.rfind("_Z", 0) == 0)) << name;
    }
  }
  ASSERT_EQ(Veltzip(src, {"--threads=4", "-u", "-r", "-q", out + "/a.zip", "."}).exitCode, 0);
  EXPECT_EQ(ListDir(out), std::vector<std::string>{"a.zip"});
  ReadersVerdict v = CheckWithReaders(out + "/a.zip", src, true);
  EXPECT_TRUE(v.ok) << v.output;
}

TEST(ParallelEntries, AThreadCountThatIsNoNumberIsRefused) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  for (const char* word : {"--threads=", "--threads=x", "--threads=-1", "--threads=2x"}) {
    CommandResult r = Veltzip(dir.path(), {word, "-q", dir / "a.zip", "a.txt"});
    EXPECT_EQ(r.exitCode, 16) << word;
    EXPECT_FALSE(Exists(dir / "a.zip")) << word;
  }
  CommandResult r = Veltzip(dir.path(), {"-q", dir / "a.zip", "a.txt"}, {.env = {{"VELTZIP_THREADS", "many"}}});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_FALSE(Exists(dir / "a.zip"));
}

}  // namespace
}  // namespace vbtest
