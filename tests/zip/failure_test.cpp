// Bad input and failing destinations: a clear code, the old archive as it was, nothing left over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "tests/support/readers.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

class Failures : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    MakeDirs(src_);
    WriteFile(src_ + "/a.txt", "alpha");
    WriteFile(src_ + "/b.txt", "bravo bravo");
    SetMtime(src_ + "/a.txt", kOld);
    SetMtime(src_ + "/b.txt", kOld);
    ASSERT_EQ(Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"}).exitCode, 0);
    good_ = ReadFile(src_ + "/a.zip");
    WriteFile(src_ + "/a.txt", "alpha changed");  // so that an update has work to do
  }
  TempDir dir_;
  std::string src_, good_;
};

TEST_F(Failures, DamagedArchivesGiveTwoOrThreeAndStayAsTheyWere) {
  struct Case { const char* what; std::string bytes; int code; };
  std::string flipped = good_;
  flipped[good_.size() - 22 - 46 + 16] ^= 1;  // the last central header's CRC
  std::string badOffset = good_;
  badOffset[good_.size() - 22 + 16] ^= 1;     // the end record's directory offset
  const Case cases[] = {
      {"cut inside the data", good_.substr(0, 40), 2},
      {"cut inside the directory", good_.substr(0, good_.size() - 30), 2},
      {"central header differs", flipped, 3},
      {"directory offset wrong", badOffset, 3},
      {"empty file", "", 3},
      {"not an archive", "just some text", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(src_ + "/a.zip", c.bytes);
    CommandResult r = Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"});
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(ReadFile(src_ + "/a.zip"), c.bytes);
    EXPECT_TRUE(TempArchives(src_).empty());
  }
  // One byte after the end record is ignored.
  WriteFile(src_ + "/a.zip", good_ + "x");
  EXPECT_EQ(Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"}).exitCode, 0);
}

TEST_F(Failures, RefusedWordsGiveSixteenBeforeAnyFileIsTouched) {
  const std::vector<std::vector<std::string>> refused = {
      {"-q", "-y", "a.zip", "*.*"},        {"-u", "-f", "a.zip", "*.*"},
      {"-e", "a.zip"},                      {"a.zip", "-b", "tmp", "*.*"},
      {"-t", "133196", "a.zip", "*.*"},     {"-t", "12", "a.zip"},
      {"-t", "010100", "-t", "010100", "a.zip"},
      {"-n"},                               {"-d", "-0", "a.zip", "x"},
      {"-u", "-", "*.*"},                   {"-q", "a.zip", "dir*/x"},
      {"-b", "-"},
      {"-q", "-0", "-", "-"},  // stored data of unknown length from a pipe, to a stream
  };
  for (const auto& words : refused) {
    std::string line;
    for (const auto& word : words) line += word + " ";
    SCOPED_TRACE(line);
    CommandResult r = Veltzip(src_, words);
    EXPECT_EQ(r.exitCode, 16) << r.err;
    EXPECT_NE(r.err.find("Invalid command arguments"), std::string::npos);
    EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  }
  CommandResult bare = Veltzip(src_, {});
  EXPECT_EQ(bare.exitCode, 16);
  EXPECT_NE(bare.err.find("Usage: veltzip"), std::string::npos) << bare.err;
  CommandResult help = Veltzip(src_, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: veltzip"), std::string::npos) << help.out;
  EXPECT_EQ(Veltzip(src_, {"-q", "a.zip", "@missing.lst"}).exitCode, 18);
  EXPECT_EQ(Veltzip(src_, {"-q", "-x@missing.lst", "a.zip", "*.*"}).exitCode, 18);
  EXPECT_EQ(Veltzip(src_, {"-h"}).exitCode, 0);
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  EXPECT_TRUE(TempArchives(src_).empty());
}

TEST_F(Failures, ANameThatMatchesNothingIsNamedAndTheRunGoesOn) {
  CommandResult r = Veltzip(src_, {"-q", "n.zip", "a.txt", "misspelt.txt", "\x1b[2Jgone"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A name never reaches the terminal with its control characters.
  EXPECT_EQ(r.err,
            "veltzip: name not matched: misspelt.txt\n"
            "veltzip: name not matched: ?[2Jgone\n");
  RawArchive n = ReadRaw(src_ + "/n.zip");
  ASSERT_EQ(n.entries.size(), 1u);
  EXPECT_EQ(n.entries[0].name, "a.txt");
  // A folder of copies is no archive: an empty one draws no warning.
  MakeDirs(dir_ / "copies");
  r = Veltzip(src_, {"-q", "-C", "-u", dir_ / "copies/", "*.txt"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// A folder named without its trailing slash: with -r it is archived as "folder/" is, a link to a
// folder included when the user names it; without -r a name that finds only folders is named.
TEST_F(Failures, AFolderNamedWithoutItsSlashIsArchivedWithRAndNamedWithout) {
  MakeDirs(src_ + "/folder/sub");
  WriteFile(src_ + "/folder/x.txt", "x");
  WriteFile(src_ + "/folder/sub/y.txt", "y");
  ASSERT_EQ(symlink("folder", (src_ + "/linked").c_str()), 0);
  auto names = [](const std::string& archive) {
    std::vector<std::string> out;
    for (const RawEntry& e : ReadRaw(archive).entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    std::string word, stored;
  };
  for (const Case& c : {Case{"folder", "folder"}, Case{"folder/", "folder"}, Case{"FOLDER", "folder"},
                        Case{"linked", "linked"}, Case{"linked/", "linked"}}) {
    SCOPED_TRACE(c.word);
    const std::string archive = "r-" + std::to_string(std::hash<std::string>()(c.word)) + ".zip";
    CommandResult r = Veltzip(src_, {"-r", archive, c.word});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names(src_ + "/" + archive),
              (std::vector<std::string>{c.stored + "/sub/y.txt", c.stored + "/x.txt"}));
  }
  // A link met inside a named folder is still not entered: it is kept as a link entry.
  ASSERT_EQ(symlink("sub", (src_ + "/folder/sublink").c_str()), 0);
  ASSERT_EQ(Veltzip(src_, {"-r", "inner.zip", "folder"}).exitCode, 0);
  EXPECT_EQ(names(src_ + "/inner.zip"),
            (std::vector<std::string>{"folder/sub/y.txt", "folder/sublink", "folder/x.txt"}));

  CommandResult plain = Veltzip(src_, {"plain.zip", "folder"});
  EXPECT_EQ(plain.exitCode, 12);
  EXPECT_EQ(plain.err, "veltzip: name not matched: folder\nveltzip: Nothing to do! (12)\n");
  EXPECT_FALSE(Exists(src_ + "/plain.zip"));
  CommandResult mixed = Veltzip(src_, {"mixed.zip", "fold*", "a.txt"});
  EXPECT_EQ(mixed.exitCode, 0);
  EXPECT_EQ(mixed.err, "veltzip: name not matched: fold*\n");
  EXPECT_EQ(names(src_ + "/mixed.zip"), std::vector<std::string>{"a.txt"});
  // -P stores the folder's own entry: the name matched.
  CommandResult entry = Veltzip(src_, {"-P", "entry.zip", "folder"});
  EXPECT_EQ(entry.exitCode, 0) << entry.err;
  EXPECT_EQ(names(src_ + "/entry.zip"), std::vector<std::string>{"folder/"});
}

TEST_F(Failures, VersionAndHelpNameTheProgramAndItsManual) {
  CommandResult version = Veltzip(src_, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("veltzip ")) << version.out;
  EXPECT_NE(version.out.find('.'), std::string::npos) << version.out;
  CommandResult help = Veltzip(src_, {"--help"});
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("The manual: man veltzip"), std::string::npos) << help.out;
}

TEST_F(Failures, AnUnreadableFileGivesEighteenAndTheOthersAreArchived) {
  // Modes do not stop root from reading: the run drops to an unprivileged user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the engine as another user";
  if (ProgramOthersCanRun(BuiltProgram("bin/veltzip")).empty())
    GTEST_SKIP() << "no folder that other users can enter can hold a copy of the program";
  chmod(dir_.path().c_str(), 0777);
  chmod(src_.c_str(), 0777);
  chmod((src_ + "/a.zip").c_str(), 0666);
  WriteFile(src_ + "/locked.txt", "nobody may read this");
  chmod((src_ + "/locked.txt").c_str(), 0600);
  WriteFile(src_ + "/open.txt", "anyone may");
  chmod((src_ + "/open.txt").c_str(), 0644);
  chmod((src_ + "/a.txt").c_str(), 0000);  // changed, but its old entry is copied over
  CommandOptions asNobody;
  asNobody.dropToUid = 65534;
  CommandResult r = Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"}, asNobody);
  EXPECT_EQ(r.exitCode, 18) << r.err;
  // The code does not say which files; the warnings do.
  EXPECT_NE(r.err.find("veltzip: zip warning : could not open for reading: locked.txt\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("veltzip: will just copy entry over: a.txt\n"), std::string::npos);
  RawArchive a = ReadRaw(src_ + "/a.zip");
  EXPECT_EQ(a.code, 0) << "the archive no longer reads back";
  std::vector<std::string> names;
  for (const RawEntry& e : a.entries) {
    names.push_back(e.name);
    if (e.name == "a.txt") {
      EXPECT_EQ(e.uncompressedSize, 5u);  // the old a.txt, copied over
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "open.txt"}));
  ReadersVerdict v = CheckWithReaders(src_ + "/a.zip", "", false, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
  EXPECT_TRUE(TempArchives(src_).empty());
}

TEST_F(Failures, AReadOnlyArchiveIsNotReplaced) {
  if (geteuid() == 0 && ProgramOthersCanRun(BuiltProgram("bin/veltzip")).empty())
    GTEST_SKIP() << "no folder that other users can enter can hold a copy of the program";
  if (geteuid() == 0) {
    // root may write anything: the archive is made immutable-by-mode for the other user.
    chmod(dir_.path().c_str(), 0777);
    chmod(src_.c_str(), 0777);
  }
  chmod((src_ + "/a.zip").c_str(), 0444);
  CommandOptions o;
  if (geteuid() == 0) o.dropToUid = 65534;
  CommandResult r = Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"}, o);
  EXPECT_EQ(r.exitCode, 15) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), good_);
  EXPECT_TRUE(TempArchives(src_).empty());
}

// A small tmpfs as the destination, mounted for the test.
class FullDestination : public Failures {
 protected:
  void SetUp() override {
    Failures::SetUp();
    mount_ = dir_ / "small";
    MakeDirs(mount_);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    disk_.emplace(mount_, "256k");
    if (!disk_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  std::string mount_;
  std::optional<SmallTmpfs> disk_;  // unmounted before the base's folder is removed
};

TEST_F(FullDestination, GivesFourteenWithTheOldArchiveIntact) {
  WriteFile(mount_ + "/a.zip", good_);
  std::string big(400 * 1024, 'x');
  WriteFile(src_ + "/big.bin", big);
  CommandResult r = Veltzip(src_, {"-q", "-0", "-u", mount_ + "/a.zip", "*.*"});
  EXPECT_EQ(r.exitCode, 14) << r.err;
  EXPECT_EQ(ReadFile(mount_ + "/a.zip"), good_);
  EXPECT_EQ(ListDir(mount_), std::vector<std::string>{"a.zip"});
  // Copy-only into the full volume: 14 as well, and no half copy.
  r = Veltzip(src_, {"-q", "-C", "-u", mount_ + "/", "big.bin"});
  EXPECT_EQ(r.exitCode, 14) << r.err;
  EXPECT_EQ(ListDir(mount_), std::vector<std::string>{"a.zip"});
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

// Grow mode writes into the archive itself: when the volume fills midway, the archive must get
// its old directory back rather than keep the half-written new entry over it.
TEST_F(FullDestination, GrowModeLeavesTheOldArchiveWholeWhenTheVolumeFills) {
  // Failing in the last flush (the new entry still buffered), and in the middle of its data.
  for (size_t size : {size_t{400} << 10, size_t{1536} << 10}) {
    SCOPED_TRACE(size);
    WriteFile(mount_ + "/a.zip", good_);
    WriteFile(src_ + "/big.bin", std::string(size, 'x'));
    CommandResult r = Veltzip(src_, {"-q", "-0", "-g", "-u", mount_ + "/a.zip", "big.bin"});
    EXPECT_EQ(r.exitCode, 14) << r.err;
    EXPECT_TRUE(ReadFile(mount_ + "/a.zip") == good_) << "the archive was changed";
    EXPECT_EQ(ListDir(mount_), std::vector<std::string>{"a.zip"});
    ReadersVerdict v = CheckWithReaders(mount_ + "/a.zip");
    EXPECT_TRUE(v.ok) << v.output;
  }
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A Zip64 compressed size so large that the offset after the entry wraps round to the entry's
// own header: the reader must see data past the end of the file, not the same entry again.
TEST_F(Failures, AZip64SizeThatWrapsRoundIsDataPastTheEnd) {
  const uint64_t headerLength = 30 + 1 + 20;
  std::string local = std::string("PK\x03\x04", 4) + Le(45, 2) + Le(0, 2) + Le(0, 2) + Le(0x21, 4) +
                      Le(0, 4) + Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(1, 2) + Le(20, 2) + "a" +
                      Le(1, 2) + Le(16, 2) + Le(5, 8) + Le(0 - headerLength, 8);
  std::string bytes = local + "alpha";
  WriteFile(src_ + "/a.zip", bytes);
  CommandResult r = Veltzip(src_, {"-q", "-u", "a.zip", "*.txt"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(ReadFile(src_ + "/a.zip"), bytes);
  EXPECT_TRUE(TempArchives(src_).empty());
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

// A regular file whose reads fail: the kernel answers EIO for the unmapped start of a process's
// memory. Nothing read from it may be kept as if it were the whole file.
bool MemoryFileFailsToRead() {
  int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char c;
  bool failed = read(fd, &c, 1) < 0 && errno == EIO;
  close(fd);
  return failed;
}

TEST_F(Failures, AFileWhoseReadFailsIsLeftOutWithEighteen) {
  if (!MemoryFileFailsToRead()) GTEST_SKIP() << "/proc/self/mem does not fail to read here";
  // New: left out, the other file archived.
  const std::string archive = src_ + "/new.zip";
  WriteFile(src_ + "/mem", "");
  CommandResult r = Veltzip("/proc/self", {"-q", "-0", archive, "mem", src_ + "/b.txt"});
  EXPECT_EQ(r.exitCode, 18) << r.err;
  RawArchive a = ReadRaw(archive);
  EXPECT_EQ(a.code, 0);
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_NE(a.entries[0].name, "mem");
  ReadersVerdict v = CheckWithReaders(archive);
  EXPECT_TRUE(v.ok) << v.output;

  // Old: its entry copied over unchanged, the archive still whole for this reader and others.
  const std::string old = src_ + "/old.zip";
  WriteFile(src_ + "/mem", "the old contents");
  SetMtime(src_ + "/mem", kOld);
  ASSERT_EQ(Veltzip(src_, {"-q", "-0", old, "mem"}).exitCode, 0);
  const std::string before = ReadRaw(old).entries.at(0).raw;
  r = Veltzip("/proc/self", {"-q", "-u", old, "mem"});
  EXPECT_EQ(r.exitCode, 18) << r.err;
  a = ReadRaw(old);
  EXPECT_EQ(a.code, 0);
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_TRUE(a.entries[0].raw == before) << "the old entry was not copied byte for byte";
  v = CheckWithReaders(old);
  EXPECT_TRUE(v.ok) << v.output;
  EXPECT_TRUE(TempArchives(src_).empty());
}

}  // namespace
}  // namespace vbtest
