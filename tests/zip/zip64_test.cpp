// Archives past the 32-bit and 16-bit fields: Zip64 where it is needed and nowhere else.
#include <ctime>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;

// Puts the test's temporary folders (and the readers' ones) in memory while it lasts: 70,000
// files extracted four times are slow on a disk.
class InMemoryTemp {
 public:
  // Declare this before any TempDir, as the tests here do: the folder has to be made after TMPDIR
  // changes and removed before the destructor puts it back. The old value is copied into saved_
  // first, because setenv may invalidate the pointer getenv gave. Without a writable /dev/shm,
  // TMPDIR stays as it was.
  InMemoryTemp() {
    if (const char* t = std::getenv("TMPDIR")) saved_ = t, had_ = true;
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  }
  // had_ tells a variable that was not set from one set to an empty string, so the first is unset
  // again and the second restored as empty.
  ~InMemoryTemp() {
    if (had_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(Zip64, SeventyThousandEntriesGetTheZip64EndRecords) {
  InMemoryTemp inMemory;
  TempDir dir;
  std::string src = dir / "src";
  MakeDirs(src);
  // Names run from f00000 to f69999 and have no dot, yet "*.*" below must take them all, as DOS
  // does. Each file holds its own number and has the time kOld, so one later write is enough to
  // make exactly one file newer.
  CommandResult made = RunCommand({"python3", "-c",
                                   "import os,sys\n"
                                   "for i in range(70000):\n"
                                   "  p=os.path.join(sys.argv[1],'f%05d'%i)\n"
                                   "  open(p,'w').write(str(i))\n"
                                   "  os.utime(p,(1600000000,1600000000))\n",
                                   src});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string archive = dir / "many.zip";
  CommandResult r = Veltzip(src, {"-q", "-0", "-u", archive, "*.*"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string bytes = ReadFile(archive);
  // These are the signatures of the Zip64 end record and of its locator, searched from the end of
  // the file, where they lie.
  EXPECT_NE(bytes.rfind("PK\x06\x06"), std::string::npos);
  EXPECT_NE(bytes.rfind("PK\x06\x07"), std::string::npos);
  // The end record's counts say "see the Zip64 record".
  EXPECT_EQ(bytes.substr(bytes.size() - 22 + 8, 4), "\xFF\xFF\xFF\xFF");
  ReadersVerdict v = CheckWithReaders(archive, src, true);
  EXPECT_TRUE(v.ok) << v.output;

  // One change: the 69,999 others are copied as they were.
  RawArchive before = ReadRaw(archive);
  ASSERT_EQ(before.code, 0);
  ASSERT_EQ(before.entries.size(), 70000u);
  WriteFile(src + "/f12345", "changed");
  SetMtime(src + "/f12345", kOld + 100);
  r = Veltzip(src, {"-q", "-0", "-u", archive, "*.*"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RawArchive after = ReadRaw(archive);
  ASSERT_EQ(after.entries.size(), 70000u);
  size_t changed = 0;
  // Entries are compared by position, so this also fails if the update reorders them. Each
  // comparison adds 0 or 1.
  for (size_t i = 0; i < after.entries.size(); ++i) changed += after.entries[i].raw != before.entries[i].raw;
  EXPECT_EQ(changed, 1u);
  CommandResult test = RunCommand({"7zz", "t", archive});
  EXPECT_NE(test.out.find("Everything is Ok"), std::string::npos) << test.out;
}

TEST(Zip64, ArchivesWithZip64BlocksOfOtherToolsAreRead) {
  TempDir dir;
  WriteFile(dir / "a.txt", "alpha");
  WriteFile(dir / "b.txt", "bravo");
  // a.txt has exactly the entries' time, 2020-01-01 00:00 local, so it is unchanged.
  std::tm entryTime{};
  // tm_year counts from 1900, so 120 is 2020; tm_mon stays 0, which is January. With tm_isdst at
  // -1, mktime itself decides about summer time.
  entryTime.tm_year = 120;
  entryTime.tm_mday = 1;
  entryTime.tm_isdst = -1;
  SetMtime(dir / "a.txt", std::mktime(&entryTime));
  SetMtime(dir / "b.txt", 1500000000);
  // Python's zipfile with Zip64 blocks forced on small entries, one of them streamed with a
  // 24-byte data descriptor.
  CommandResult made = RunCommand({"python3", "-c",
                                   "import zipfile,sys,io\n"
                                   "class S(io.RawIOBase):\n"
                                   "  def __init__(s,f): s.f=f\n"
                                   "  def writable(s): return True\n"
                                   "  def write(s,b): return s.f.write(b)\n"
                                   "for name,stream in (('z64.zip',False),('z64dd.zip',True)):\n"
                                   "  f=open(sys.argv[1]+'/'+name,'wb')\n"
                                   "  with zipfile.ZipFile(S(f) if stream else f,'w') as z:\n"
                                   "    for n in ('a.txt','b.txt'):\n"
                                   "      with z.open(zipfile.ZipInfo(n,(2020,1,1,0,0,0)),'w',force_zip64=True) as w:\n"
                                   "        w.write(open(sys.argv[1]+'/'+n,'rb').read())\n",
                                   dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  for (const char* name : {"z64.zip", "z64dd.zip"}) {
    SCOPED_TRACE(name);
    RawArchive before = ReadRaw(dir / name);
    ASSERT_EQ(before.code, 0);
    ASSERT_EQ(before.entries.size(), 2u);
    // "alpha" has 5 bytes; a reader that took a Zip64 marker in the 32-bit field for the size
    // would give 4294967295.
    EXPECT_EQ(before.entries[0].uncompressedSize, 5u);
    WriteFile(dir / "b.txt", "bravo, changed");
    // kOld is in September 2020, later than the entries' January, so b.txt is newer than its entry
    // while a.txt is exactly as old as its own.
    SetMtime(dir / "b.txt", kOld + 100);
    CommandResult r = Veltzip(dir.path(), {"-q", "-f", name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RawArchive after = ReadRaw(dir / name);
    ASSERT_EQ(after.code, 0);
    // raw takes in the descriptor too, so in z64dd.zip the copied entry must keep its descriptor
    // byte for byte.
    EXPECT_EQ(after.entries[0].raw, before.entries[0].raw);
    EXPECT_EQ(after.entries[1].uncompressedSize, 14u);
    ReadersVerdict v = CheckWithReaders(dir / name);
    EXPECT_TRUE(v.ok) << v.output;
    // The second archive was also made from the short b.txt, so each round starts with the same
    // files.
    WriteFile(dir / "b.txt", "bravo");
    SetMtime(dir / "b.txt", 1500000000);
  }
}

// Files of 4 GiB + 1 byte and 5 GiB, stored (a 9 GiB archive) and deflated, read back several
// times: run with VELTBACK_BIG_TESTS=1 (test.sh sets it) where the temporary folder has room.
TEST(Zip64, FilesPastFourGibibytes) {
  if (!std::getenv("VELTBACK_BIG_TESTS")) GTEST_SKIP() << "set VELTBACK_BIG_TESTS=1 to write 9 GiB archives";
  TempDir dir;
  struct statvfs fs {};
  const unsigned long long needed = 20ull << 30;
  // f_bavail counts blocks of f_frsize bytes. The cast makes the product 64 bits wide even where
  // the fields are narrower. A statvfs that fails skips the test as well.
  if (statvfs(dir.path().c_str(), &fs) != 0 ||
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < needed)
    GTEST_SKIP() << "the 9 GiB archives need 20 GiB free in " << dir.path();
  std::string src = dir / "src";
  MakeDirs(src);
  struct Big { const char* name; off_t size; };
  // off_t{4} makes the shift 64 bits wide; a plain int would overflow. The first size is
  // 4294967297, two more than a 32-bit field can hold.
  const Big bigs[] = {{"four.bin", (off_t{4} << 30) + 1}, {"five.bin", off_t{5} << 30}};
  for (const Big& b : bigs) {
    int fd = open((src + "/" + b.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, b.size - 1), 0) << strerror(errno);  // sparse, one real byte at the end
    // The write at size - 1 brings the file to its exact size. As the last byte differs from the
    // zeros before it, a reader that stops short or wraps at 4 GiB cannot get the right bytes.
    ASSERT_EQ(pwrite(fd, "!", 1, b.size - 1), 1);
    close(fd);
    SetMtime(src + "/" + b.name, kOld);
  }
  WriteFile(src + "/small.txt", "small");
  SetMtime(src + "/small.txt", kOld);
  std::string archive = dir / "big.zip";
  // The order matters: small.txt comes after four.bin so that a tiny entry has an offset past 4
  // GiB, which needs Zip64 although its sizes do not.
  CommandResult r = Veltzip(src, {"-q", "-0", "-u", archive, "four.bin", "small.txt", "five.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RawArchive a = ReadRaw(archive);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(a.entries.size(), 3u);
  // The shift binds tighter than the |, so this is 4294967296 with the lowest bit set: 4294967297.
  EXPECT_EQ(a.entries[0].uncompressedSize, uint64_t{4} << 30 | 1);
  EXPECT_EQ(a.entries[0].versionNeeded, 45);
  EXPECT_EQ(a.entries[1].versionNeeded, 45);  // its offset passes 4 GiB
  EXPECT_GT(a.entries[2].offset, uint64_t{4} << 30);
  // Each reader checks every entry's CRC, streaming (the shared reader check would hold every
  // extracted file in memory); bsdtar's bytes are compared with the files.
  for (const Big& b : bigs) {
    // The paths go in as $0, $1 and $2, so the shell never parses them. The exit code is that of
    // cmp, which also fails when bsdtar's output ends early.
    CommandResult cmp = RunCommand({"sh", "-c", "bsdtar -xOf \"$0\" \"$1\" | cmp - \"$2\"", archive, b.name,
                                    src + "/" + b.name});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
  }
  // testzip gives None when every CRC matches, otherwise the name of the first bad entry.
  CommandResult py = RunCommand({"python3", "-c", "import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).testzip())", archive});
  EXPECT_EQ(py.out, "None\n") << py.err;
  CommandResult sz = RunCommand({"7zz", "t", archive});
  EXPECT_NE(sz.out.find("Everything is Ok"), std::string::npos) << sz.out;
  std::string out = dir / "java";
  MakeDirs(out);
  CommandResult java = RunCommand({"java", std::string(VELTBACK_SOURCE_DIR) + "/tests/support/CheckZip.java", archive, out});
  EXPECT_EQ(java.exitCode, 0) << java.out << java.err;
  // Anything the check left here goes before the next large archive is written, since only 20 GiB
  // was asked for.
  RunCommand({"rm", "-rf", out});

  // An update copies the big entries as they are.
  WriteFile(src + "/small.txt", "small, changed");
  SetMtime(src + "/small.txt", kOld + 100);
  r = Veltzip(src, {"-q", "-0", "-u", archive, "four.bin", "small.txt", "five.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RawArchive after = ReadRaw(archive);
  ASSERT_EQ(after.entries.size(), 3u);
  // raw stops at kRawLimit, so it never holds the whole entry. 64 bytes cover the fixed header of
  // 30 and the name of 8, and the file's data begins with zeros anyway.
  EXPECT_EQ(after.entries[0].raw.substr(0, 64), a.entries[0].raw.substr(0, 64));
  EXPECT_EQ(after.entries[2].crc, a.entries[2].crc);
  sz = RunCommand({"7zz", "t", archive});
  EXPECT_NE(sz.out.find("Everything is Ok"), std::string::npos) << sz.out;
  RunCommand({"rm", "-f", archive});

  // Deflated: small entries whose sizes still pass 4 GiB.
  std::string deflated = dir / "deflated.zip";
  r = Veltzip(src, {"-q", "-6", deflated, "four.bin", "small.txt", "five.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RawArchive d = ReadRaw(deflated);
  ASSERT_EQ(d.code, 0);
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[2].method, 8);
  EXPECT_EQ(d.entries[2].uncompressedSize, uint64_t{5} << 30);
  // The data is nearly all zeros, which deflate to a few MiB, so only the uncompressed size is
  // past 32 bits here.
  EXPECT_LT(d.entries[2].compressedSize, uint64_t{1} << 30);
  py = RunCommand({"python3", "-c", "import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).testzip())", deflated});
  EXPECT_EQ(py.out, "None\n") << py.err;
  sz = RunCommand({"7zz", "t", deflated});
  EXPECT_NE(sz.out.find("Everything is Ok"), std::string::npos) << sz.out;
  for (const Big& b : bigs) {
    CommandResult cmp = RunCommand({"sh", "-c", "bsdtar -xOf \"$0\" \"$1\" | cmp - \"$2\"", deflated, b.name,
                                    src + "/" + b.name});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
  }
  java = RunCommand({"java", std::string(VELTBACK_SOURCE_DIR) + "/tests/support/CheckZip.java", deflated, out});
  EXPECT_EQ(java.exitCode, 0) << java.out << java.err;
}

}  // namespace
}  // namespace vbtest
