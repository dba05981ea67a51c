// The deflater inside whole veltzip runs: levels and their flag bits, the text attribute, the
// entry that becomes stored, store suffixes, and an archive written to a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <sstream>

#include "tests/deflate/deflate_harness.h"
#include "tests/support/readers.h"
#include "tests/support/run_command.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_dir.h"

namespace vbtest {
namespace {

// The -1 defaults matter because the tests look entries up with operator[], which creates an entry
// for a missing name: no real header value is -1, so an absent entry fails its checks on method
// and flags instead of passing unnoticed.
struct EntryFacts {
  int method = -1, flags = -1, internal = -1, versionNeeded = -1;
  int localMethod = -1, localFlags = -1;
  // A CRC-32 can reach 4294967295, more than a 32-bit int holds.
  long localCrc = -1, localCompressed = -1, localUncompressed = -1;
  bool descriptor = false;  // a data descriptor follows the data
};

// What Python's zipfile and the local headers say about each entry.
std::map<std::string, EntryFacts> Inspect(const std::string& archive) {
  // The format string covers the 30 fixed bytes of a local header; h[9] and h[10] are the lengths
  // of the name and the extra field that follow it. The end of the data is reckoned with the
  // compressed size from the central directory, because the local one may be 0. For random10
  // stored without an extra field that is offset + 30 + 8 + 0 + 10.
  const char* script =
      "import struct, sys, zipfile\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "        h = struct.unpack('<IHHHHHIIIHH', raw[i.header_offset:i.header_offset + 30])\n"
      "        end = i.header_offset + 30 + h[9] + h[10] + i.compress_size\n"
      "        d = raw[end:end + 4] == b'PK\\x07\\x08'\n"
      "        print(i.filename, i.compress_type, i.flag_bits, i.internal_attr, i.extract_version,\n"
      "              h[3], h[2], h[6], h[7], h[8], int(d))\n";
  CommandResult r = RunCommand({"python3", "-c", script, archive});
  // ASSERT_EQ cannot be used in a function that returns a value; after a failed script the map is
  // empty or short and the callers' checks fail too.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, EntryFacts> facts;
  std::istringstream lines(r.out);
  std::string name;
  EntryFacts f;
  int descriptor = 0;
  // The order must match the script's print call, eleven fields to an entry. Extraction splits at
  // white space, so an entry name with a space would end the loop early.
  while (lines >> name >> f.method >> f.flags >> f.internal >> f.versionNeeded >> f.localMethod >>
         f.localFlags >> f.localCrc >> f.localCompressed >> f.localUncompressed >> descriptor) {
    f.descriptor = descriptor != 0;
    facts[name] = f;
  }
  return facts;
}

void WriteBytes(const std::string& path, const Bytes& b) { WriteFile(path, std::string(b.begin(), b.end())); }

class VeltzipDeflate : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(src_ / "in");
    WriteBytes(src_ / "in/text.txt", Text(120000));
    WriteBytes(src_ / "in/program", AProgram());
    WriteBytes(src_ / "in/random10", RandomBytes(10, 71));
    WriteBytes(src_ / "in/random1000", RandomBytes(1000, 72));
    // Text that would shrink, so only the name can cause it to be stored.
    WriteBytes(src_ / "in/report.ZIP", Text(20000));
    WriteBytes(src_ / "in/empty", {});
  }
  CommandResult Veltzip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BuiltProgram("bin/veltzip")};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOptions options;
    // Running inside "in" lets the tests pass bare file names, which are also the keys they look
    // up in the facts.
    options.workDir = src_ / "in";
    return RunCommand(argv, options);
  }
  TempDir src_;
};

TEST_F(VeltzipDeflate, LevelsFlagsTextAndStoredEntries) {
  for (int level : {1, 6, 9}) {
    std::string archive = src_ / ("L" + std::to_string(level) + ".zip");
    CommandResult r = Veltzip({"-" + std::to_string(level), archive, "text.txt", "program", "random10",
                               "random1000", "report.ZIP", "empty"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadersVerdict verdict = CheckWithReaders(archive, src_ / "in", true);
    EXPECT_TRUE(verdict.ok) << verdict.output;

    std::map<std::string, EntryFacts> facts = Inspect(archive);
    // Bits 1 and 2 of the flags record the deflate effort: 4 for fast, 2 for maximum, 0 for
    // normal.
    const int levelBits = level == 1 ? 4 : level == 9 ? 2 : 0;
    for (const char* name : {"text.txt", "program"}) {
      const EntryFacts& f = facts[name];
      EXPECT_EQ(f.method, 8) << name << " level " << level;
      EXPECT_EQ(f.versionNeeded, 20) << name;
      EXPECT_EQ(f.flags, levelBits) << name << " level " << level;
      EXPECT_EQ(f.localFlags, f.flags) << name;
      EXPECT_FALSE(f.descriptor) << name;
    }
    // Bit 0 of the internal attributes marks an entry as text.
    EXPECT_EQ(facts["text.txt"].internal, 1);
    EXPECT_EQ(facts["program"].internal, 0);
    // Unrepeated bytes do not shrink: written unchanged as method 0; the level bit stays.
    for (const char* name : {"random10", "random1000"}) {
      const EntryFacts& f = facts[name];
      EXPECT_EQ(f.method, 0) << name;
      EXPECT_EQ(f.localMethod, 0) << name;
      EXPECT_EQ(f.versionNeeded, 10) << name;
      EXPECT_EQ(f.flags, levelBits) << name << " level " << level;
    }
    EXPECT_EQ(facts["random10"].localCompressed, 10);
    // The default store suffixes hold below level 9 only.
    EXPECT_EQ(facts["report.ZIP"].method, level == 9 ? 8 : 0) << level;
    // Unlike the random files, an empty one carries no level bit: at level 1 random10 has flags 4
    // and this entry 0.
    EXPECT_EQ(facts["empty"].method, 0);
    EXPECT_EQ(facts["empty"].flags, 0);
    EXPECT_EQ(facts["empty"].versionNeeded, 10);
  }
}

TEST_F(VeltzipDeflate, ArchiveOnAPipeGetsDataDescriptors) {
  for (int level : {1, 9}) {
    // The archive name "-" sends the archive to standard output, which is captured in r.out. Even
    // random1000 is expected deflated here, though a named archive stores it.
    CommandResult r = Veltzip({"-" + std::to_string(level), "-", "text.txt", "program", "random1000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string archive = src_ / ("pipe" + std::to_string(level) + ".zip");
    WriteFile(archive, r.out);
    ReadersVerdict verdict = CheckWithReaders(archive, src_ / "in");
    EXPECT_TRUE(verdict.ok) << verdict.output;

    std::map<std::string, EntryFacts> facts = Inspect(archive);
    // Fatal, since the loop below would check nothing on an empty map.
    ASSERT_EQ(facts.size(), 3u);
    for (const auto& [name, f] : facts) {
      // Deflated, the level bit dropped so that both headers agree; the header keeps its first
      // values and the descriptor carries the real ones.
      EXPECT_EQ(f.method, 8) << name;
      EXPECT_EQ(f.localMethod, 8) << name;
      // Bit 3 alone, which announces a data descriptor.
      EXPECT_EQ(f.flags, 8) << name;
      EXPECT_EQ(f.localFlags, 8) << name;
      EXPECT_TRUE(f.descriptor) << name;
      // For random1000 the local header thus reads CRC 0, compressed size 0 and uncompressed size
      // 1000.
      EXPECT_EQ(f.localCrc, 0) << name;
      EXPECT_EQ(f.localCompressed, 0) << name;
      EXPECT_EQ(f.localUncompressed, static_cast<long>(ReadFileBytes(src_ / ("in/" + name)).size())) << name;
    }
  }
}

TEST_F(VeltzipDeflate, FullDiskWhileDeflatingGivesFourteen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  std::string small = src_ / "small";
  MakeDirs(small);
  SmallTmpfs disk(small, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteBytes(src_ / "in/noise", RandomBytes(1 << 20, 81));  // deflates to about its own size
  // The 120000 bytes of text.txt fit in 256 KiB even unshrunk, but the 1 MiB of noise does not, so
  // the disk fills after one entry has already been written.
  CommandResult r = Veltzip({"-6", small + "/a.zip", "text.txt", "noise"});
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(small)) left.push_back(e.path().filename().string());
  EXPECT_EQ(r.exitCode, 14) << r.err;
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // vector.
  EXPECT_TRUE(left.empty()) << left.front();  // no archive and no temporary archive
}

}  // namespace
}  // namespace vbtest
