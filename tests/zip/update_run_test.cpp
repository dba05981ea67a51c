// Whole veltzip runs on real folders, checked with the four independent readers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;  // a fixed time well in the past

// A folder of plain files plus everything that must not be archived as data.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    MakeDirs(src_);
    WriteFile(src_ + "/a.txt", "alpha\n");
    std::string binary(300000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(src_ + "/b.bin", binary);
    WriteFile(src_ + "/empty", "");
    WriteFile(src_ + "/K\xC3\xA4se.txt", "cheese");
    WriteFile(src_ + "/.hidden", "secret");
    MakeDirs(src_ + "/subdir");
    WriteFile(src_ + "/subdir/deep.txt", "not without -r");
    ASSERT_EQ(mkfifo((src_ + "/fifo").c_str(), 0600), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = src_ + "/sock";
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
    symlink("nowhere", (src_ + "/dangling").c_str());
    symlink("subdir", (src_ + "/dirlink").c_str());
    symlink("a.txt", (src_ + "/filelink").c_str());
    for (const std::string& n : ListDir(src_)) SetMtime(src_ + "/" + n, kOld);
  }

  // The folder's archivable files, as the readers should find them.
  std::string Expected(bool hidden) {
    std::string e = dir_ / (hidden ? "expect-hidden" : "expect");
    MakeDirs(e);
    for (const char* n : {"a.txt", "b.bin", "empty", "K\xC3\xA4se.txt"}) WriteFile(e + "/" + n, ReadFile(src_ + "/" + n));
    WriteFile(e + "/filelink", ReadFile(src_ + "/a.txt"));
    // A link to a folder and a dangling link are link entries.
    symlink("subdir", (e + "/dirlink").c_str());
    symlink("nowhere", (e + "/dangling").c_str());
    if (hidden) WriteFile(e + "/.hidden", "secret");
    return e;
  }

  TempDir dir_;
  std::string src_;
};

TEST_F(UpdateRun, ArchivesTheRegularFilesAndLinksAsLinkEntriesAndEveryReaderAgrees) {
  CommandResult r = Veltzip(src_, {"-q", "-0", "-u", "a.zip", "*.*"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ReadersVerdict v = CheckWithReaders(src_ + "/a.zip", Expected(false), true);
  EXPECT_TRUE(v.ok) << v.output;
  struct stat st;
  ASSERT_EQ(stat((src_ + "/a.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RawArchive a = ReadRaw(src_ + "/a.zip");
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(a.entries.size(), 7u);
  for (const RawEntry& e : a.entries) {
    const bool link = e.name == "dirlink" || e.name == "dangling";
    EXPECT_EQ(e.method, 0) << e.name;
    EXPECT_EQ(e.versionNeeded, 10) << e.name;
    EXPECT_EQ(e.versionMadeBy >> 8, 3) << e.name;  // Unix, so readers restore the mode
    EXPECT_EQ(e.externalAttributes >> 16, link ? 0120777u : 0100644u) << e.name;
    EXPECT_EQ(e.flags & 0x0800, e.name == "K\xC3\xA4se.txt" ? 0x0800 : 0) << e.name;
    EXPECT_EQ(e.flags & ~0x0800, 0) << e.name;
    if (e.name == "empty") {
      EXPECT_EQ(e.crc, 0u);
    }
  }
  EXPECT_TRUE(TempArchives(src_).empty());

  // With -S the hidden file goes in as well.
  unlink((src_ + "/a.zip").c_str());
  r = Veltzip(src_, {"-q", "-0", "-S", "h.zip", "*.*"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  v = CheckWithReaders(src_ + "/h.zip", Expected(true), true, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
}

TEST_F(UpdateRun, UpdatesInPlaceAddsAtTheEndAndTouchesNothingWhenNothingChanged) {
  ASSERT_EQ(Veltzip(src_, {"-q", "-0", "-u", "a.zip", "*.*"}).exitCode, 0);
  std::string archive = src_ + "/a.zip";
  std::string first = ReadFile(archive);
  struct stat before, after;
  stat(archive.c_str(), &before);

  // Again: nothing to do, the archive untouched.
  CommandResult r = Veltzip(src_, {"-q", "-0", "-u", "a.zip", "*.*"});
  EXPECT_EQ(r.exitCode, 12);
  EXPECT_NE(r.err.find("Nothing to do!"), std::string::npos) << r.err;
  stat(archive.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(archive), first);

  // A newer a.txt replaces its entry in its old place; a new file goes to the end.
  RawArchive old = ReadRaw(archive);
  WriteFile(src_ + "/a.txt", "alpha changed\n");
  SetMtime(src_ + "/a.txt", kOld + 100);
  WriteFile(src_ + "/new.txt", "new");
  ASSERT_EQ(Veltzip(src_, {"-q", "-0", "-u", "a.zip", "*.*"}).exitCode, 0);
  RawArchive now = ReadRaw(archive);
  ASSERT_EQ(now.entries.size(), old.entries.size() + 1);
  for (size_t i = 0; i < old.entries.size(); ++i) {
    EXPECT_EQ(now.entries[i].name, old.entries[i].name);
    const std::string& name = old.entries[i].name;
    if (name != "a.txt" && name != "filelink") {
      EXPECT_EQ(now.entries[i].raw, old.entries[i].raw) << name;
    }
  }
  EXPECT_EQ(now.entries.back().name, "new.txt");
  stat(archive.c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  ReadersVerdict v = CheckWithReaders(archive, src_);
  EXPECT_TRUE(v.ok) << v.output;

  // -f replaces a changed file and adds nothing.
  WriteFile(src_ + "/b.bin", "short now");
  SetMtime(src_ + "/b.bin", kOld + 200);
  WriteFile(src_ + "/later.txt", "not added by -f");
  ASSERT_EQ(Veltzip(src_, {"-q", "-0", "-f", "a.zip", "*.*"}).exitCode, 0);
  RawArchive fresh = ReadRaw(archive);
  EXPECT_EQ(fresh.entries.size(), now.entries.size());
  for (const RawEntry& e : fresh.entries) {
    EXPECT_NE(e.name, "later.txt");
    if (e.name == "b.bin") {
      EXPECT_EQ(e.uncompressedSize, 9u);
    }
  }
  // A file gone from disk keeps its entry.
  unlink((src_ + "/new.txt").c_str());
  WriteFile(src_ + "/a.txt", "third");
  SetMtime(src_ + "/a.txt", kOld + 300);
  ASSERT_EQ(Veltzip(src_, {"-q", "-0", "-u", "a.zip", "*.*"}).exitCode, 0);
  bool kept = false;
  for (const RawEntry& e : ReadRaw(archive).entries) kept |= e.name == "new.txt";
  EXPECT_TRUE(kept);
}

TEST_F(UpdateRun, TwoFilesThatDifferOnlyInCaseStayTwoEntries) {
  WriteFile(src_ + "/Note.txt", "upper");
  WriteFile(src_ + "/note.txt", "lower");
  SetMtime(src_ + "/Note.txt", kOld);
  SetMtime(src_ + "/note.txt", kOld);
  ASSERT_EQ(Veltzip(src_, {"-q", "-u", "c.zip", "*.txt"}).exitCode, 0);
  WriteFile(src_ + "/note.txt", "lower changed");
  SetMtime(src_ + "/note.txt", kOld + 50);
  ASSERT_EQ(Veltzip(src_, {"-q", "-u", "c.zip", "*.txt"}).exitCode, 0);
  ReadersVerdict v = CheckWithReaders(src_ + "/c.zip", src_, false, "python,bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
  int count = 0;
  for (const RawEntry& e : ReadRaw(src_ + "/c.zip").entries) count += e.name == "Note.txt" || e.name == "note.txt";
  EXPECT_EQ(count, 2);

  // On a filesystem that keeps case, a file renamed in case only is a new name: it is archived
  // under it, even with its old time (mv keeps it), and the old entry is not taken for it.
  ASSERT_EQ(Veltzip(src_, {"-q", "-u", "r.zip", "a.txt"}).exitCode, 0);
  rename((src_ + "/a.txt").c_str(), (src_ + "/A.TXT").c_str());
  ASSERT_EQ(Veltzip(src_, {"-q", "-u", "r.zip", "A.TXT"}).exitCode, 0);
  RawArchive r = ReadRaw(src_ + "/r.zip");
  std::vector<std::string> names;
  for (const RawEntry& e : r.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "A.TXT"}));
}

// An update and a freshen take a file that differs from its entry, newer or not: an older version
// put in place (cp -p), or the same time with another size.
TEST_F(UpdateRun, AFileThatDiffersFromItsEntryIsReplacedWhateverItsTime) {
  ASSERT_EQ(Veltzip(src_, {"-q", "d.zip", "a.txt", "b.bin"}).exitCode, 0);
  const struct {
    const char* mode;
    const char* content;
    int64_t time;
  } changes[] = {{"-u", "alphA\n", kOld - 1000},          // older, same size
                 {"-f", "alpha, longer\n", kOld - 1000},  // the entry's time, another size
                 {"-f", "ALPHA\n", kOld - 999999}};       // older again, for freshen
  for (const auto& c : changes) {
    SCOPED_TRACE(c.content);
    WriteFile(src_ + "/a.txt", c.content);
    SetMtime(src_ + "/a.txt", c.time);
    CommandResult r = Veltzip(src_, {"-q", c.mode, "d.zip", "a.txt", "b.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadersVerdict v = CheckWithReaders(src_ + "/d.zip", src_, false, "python,bsdtar");
    EXPECT_TRUE(v.ok) << v.output;
    EXPECT_EQ(Veltzip(src_, {"-q", c.mode, "d.zip", "a.txt", "b.bin"}).exitCode, 12);  // now the same
  }
}

// The entry of a gone file keeps what it holds: on a volume that keeps long names, the name's
// short form is another file, never the gone one's.
TEST_F(UpdateRun, TheEntryOfAGoneFileIsNeverFilledFromItsShortForm) {
  WriteFile(src_ + "/notes-2024.txt", "the notes of 2024");
  ASSERT_EQ(Veltzip(src_, {"-q", "g.zip", "notes-2024.txt"}).exitCode, 0);
  const RawEntry before = ReadRaw(src_ + "/g.zip").entries.at(0);
  ASSERT_EQ(unlink((src_ + "/notes-2024.txt").c_str()), 0);
  WriteFile(src_ + "/notes-20.txt", "another file");
  EXPECT_EQ(Veltzip(src_, {"-q", "-f", "g.zip"}).exitCode, 12);
  ASSERT_EQ(Veltzip(src_, {"-q", "-u", "g.zip", "*.txt"}).exitCode, 0);
  RawArchive after = ReadRaw(src_ + "/g.zip");
  ASSERT_EQ(after.entries.size(), 4u);  // a.txt, K\xC3\xA4se.txt and notes-20.txt are new
  EXPECT_EQ(after.entries[0].name, "notes-2024.txt");
  EXPECT_EQ(after.entries[0].crc, before.crc);
}

TEST_F(UpdateRun, AFileNamedDashIsAFileAndListedNamesStayInside) {
  WriteFile(src_ + "/-", "dash file");
  WriteFile(dir_ / "outside.txt", "must not be read");
  WriteFile(src_ + "/list", "../outside.txt\n/etc/hostname\na.txt\r\n");
  CommandOptions in;
  in.input = "standard input is never read";
  CommandResult r = Veltzip(src_, {"-q", "l.zip", "*.*", "@list"}, in);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RawArchive a = ReadRaw(src_ + "/l.zip");
  bool dash = false;
  for (const RawEntry& e : a.entries) {
    EXPECT_EQ(e.name.find(".."), std::string::npos) << e.name;
    EXPECT_NE(e.name, "etc/hostname");
    EXPECT_NE(e.name, "outside.txt");
    if (e.name == "-") dash = e.uncompressedSize == 9;
  }
  EXPECT_TRUE(dash);
}

TEST_F(UpdateRun, TheArchiveGoesToStandardOutputWithDataDescriptors) {
  CommandOptions in;
  in.input = "read from standard input\n";
  CommandResult r = Veltzip(src_, {"-q", "-", "a.txt", "-"}, in);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteFile(dir_ / "out.zip", r.out);
  RawArchive a = ReadRaw(dir_ / "out.zip");
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_EQ(a.entries[0].flags & 8, 8);
  EXPECT_EQ(a.entries[1].name, "-");
  EXPECT_EQ(a.entries[1].uncompressedSize, 25u);
  ReadersVerdict v = CheckWithReaders(dir_ / "out.zip");
  EXPECT_TRUE(v.ok) << v.output;
}

TEST_F(UpdateRun, CopyOnlyCopiesNewerFilesThroughATemporaryFile) {
  std::string dest = dir_ / "dest";
  MakeDirs(dest);
  WriteFile(dest + "/a.txt", "stale");
  SetMtime(dest + "/a.txt", kOld - 100);
  WriteFile(dest + "/b.bin", "newer copy");
  SetMtime(dest + "/b.bin", kOld + 100);
  CommandResult r = Veltzip(src_, {"-q", "-C", "-u", dest + "/", "a.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "alpha\n");
  // A copy that differs from its source, even one newer than it, is made again: the source is
  // what is backed up.
  r = Veltzip(src_, {"-q", "-C", "-u", dest + "/", "b.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dest + "/b.bin"), ReadFile(src_ + "/b.bin"));
  EXPECT_EQ(Veltzip(src_, {"-q", "-C", "-u", dest + "/", "*.*"}).exitCode, 0);  // the rest
  EXPECT_EQ(Veltzip(src_, {"-q", "-C", "-u", dest + "/", "*.*"}).exitCode, 12);
  // Copy-only with freshen copies what changed and what is new, as an update does.
  WriteFile(src_ + "/a.txt", "alpha, older but other\n");
  SetMtime(src_ + "/a.txt", kOld - 5000);
  WriteFile(src_ + "/new.txt", "new\n");
  EXPECT_EQ(Veltzip(src_, {"-q", "-C", "-f", dest + "/", "*.*"}).exitCode, 0);
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "alpha, older but other\n");
  EXPECT_EQ(ReadFile(dest + "/new.txt"), "new\n");
  EXPECT_EQ(Veltzip(src_, {"-q", "-C", "-f", dest + "/", "*.*"}).exitCode, 12);
}

}  // namespace
}  // namespace vbtest
