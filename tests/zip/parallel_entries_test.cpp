// veltzip --threads=N: the entries compressed on several threads give the same archive, byte for
// byte, and the same warnings in the same order, as the sequential run.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "tests/support/readers.h"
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
