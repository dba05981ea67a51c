// Words of a veltzip run and what each gives: the result code, the entries of the archive and the
// warnings on standard error. One row a behaviour, each on a fresh folder.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"

namespace vbtest {
namespace {

constexpr int64_t kOld = 1600000000;
// 2 January 2025, 00:00:00 UTC: the since date 010225 with TZ=UTC.
constexpr int64_t kSinceMidnight = 1735776000;

std::vector<std::string> SortedNames(const RawArchive& a) {
  std::vector<std::string> names;
  for (const RawEntry& e : a.entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct Row {
  const char* what;
  std::vector<std::string> words;
  std::string input;                                     // standard input
  int code;
  const char* archive;                                   // the archive looked at afterwards
  std::vector<std::string> names;                        // its entries, sorted
  std::vector<std::string> shown;                        // texts standard error must hold
  std::vector<std::string> notShown;                     // and must not
  std::function<bool(const std::string& dir)> setup;     // false: the row cannot run here
  std::function<void(const std::string& dir, const RawArchive&)> check;
};

class OptionResults : public ::testing::Test {
 protected:
  // a.txt and b.txt (compressible text), s/a.txt, and a.zip holding the first two.
  void MakeFolder(const std::string& dir) {
    MakeDirs(dir + "/s");
    WriteFile(dir + "/a.txt", std::string(2000, 'a'));
    WriteFile(dir + "/b.txt", std::string(2000, 'b'));
    WriteFile(dir + "/s/a.txt", "in s");
    for (const char* n : {"a.txt", "b.txt", "s/a.txt"}) SetMtime(dir + "/" + n, kOld);
    ASSERT_EQ(Veltzip(dir, {"-q", "a.zip", "a.txt", "b.txt"}).exitCode, 0);
  }
  TempDir dir_;
};

TEST_F(OptionResults, EachRowGivesItsCodeEntriesAndWarnings) {
  const std::vector<std::string> ab = {"a.txt", "b.txt"};
  const Row rows[] = {
      // -@ before the archive is named, with -b or -t still waiting for their word: the names
      // are read once the archive is, so a.txt meets its entry instead of being added again.
      {"-@ while -b waits", {"-q", "-b", "-@", ".", "a.zip"}, "a.txt\n", 0, "a.zip", ab},
      {"-@ while -t waits", {"-q", "-t", "-@", "010180", "a.zip"}, "a.txt\n", 0, "a.zip", ab},
      // -x takes the rest of its own word only.
      {"-x ending the line", {"-q", "n.zip", "a.txt", "-x"}, "", 0, "n.zip", {"a.txt"}},
      {"-x before the archive", {"-q", "-x", "n.zip", "a.txt"}, "", 0, "n.zip", {"a.txt"}},
      {"-x@ ending the line names no file", {"-q", "n.zip", "a.txt", "-x@"}, "", 18, "n.zip", {}},
      {"-x@ before the archive", {"-q", "-x@", "a.zip", "b.txt"}, "", 18, "a.zip", ab},
      // A name that climbs with ".." is left out and named; "." components are dropped.
      {"a '..' component", {"-q", "n.zip", "s/../s/a.txt", "b.txt", "./s/./a.txt"}, "", 0, "n.zip",
       {"b.txt", "s/a.txt"}, {"veltzip: name not matched: s/../s/a.txt\n"}},
      // An empty suffix list matches every name: everything is stored.
      {"-n with an empty list", {"-q", "-n", "", "n.zip", "a.txt", "b.txt"}, "", 0, "n.zip", ab, {}, {}, nullptr,
       [](const std::string&, const RawArchive& a) {
         for (const RawEntry& e : a.entries) EXPECT_EQ(e.method, 0) << e.name;
       }},
      {"-n .txt", {"-q", "-n", ".txt", "n.zip", "a.txt"}, "", 0, "n.zip", {"a.txt"}, {}, {}, nullptr,
       [](const std::string&, const RawArchive& a) { EXPECT_EQ(a.entries.at(0).method, 0); }},
      {"level 9 drops the list", {"-q", "-9", "-n", ".txt", "n.zip", "a.txt"}, "", 0, "n.zip", {"a.txt"}, {}, {},
       nullptr, [](const std::string&, const RawArchive& a) { EXPECT_EQ(a.entries.at(0).method, 8); }},
      // A comment holds at most 256 characters a line read.
      {"-c with a long line", {"-q", "-c", "n.zip", "a.txt"}, std::string(300, 'c') + "\n", 0, "n.zip", {"a.txt"},
       {}, {}, nullptr,
       [](const std::string&, const RawArchive& a) { EXPECT_EQ(a.entries.at(0).comment, std::string(256, 'c')); }},
      // -FF searches for every descriptor: a wrong size in the local header does not stop it.
      {"-FF and a wrong local size", {"-q", "-FF", "d.zip"}, "", 0, "d.zip", ab, {}, {},
       [](const std::string& dir) {
         CommandResult made = Veltzip(dir, {"-q", "-", "a.txt", "b.txt"});
         std::string bytes = made.out;
         if (made.exitCode != 0 || bytes.compare(0, 4, "PK\x03\x04") != 0) return false;
         bytes[18] = 1;  // the first entry's compressed size, 0 behind its descriptor flag
         WriteFile(dir + "/d.zip", bytes);
         return true;
       },
       [](const std::string& dir, const RawArchive& a) {
         EXPECT_EQ(a.code, 0);
         CommandResult py = RunCommand({"python3", "-c",
                                        "import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).testzip())",
                                        dir + "/d.zip"});
         EXPECT_EQ(py.out, "None\n") << py.err;
       }},
      {"-F and a wrong local size", {"-q", "-F", "d.zip"}, "", 3, "a.zip", ab, {}, {},
       [](const std::string& dir) {
         CommandResult made = Veltzip(dir, {"-q", "-", "a.txt", "b.txt"});
         std::string bytes = made.out;
         if (made.exitCode != 0 || bytes.size() < 30) return false;
         bytes[18] = 1;
         WriteFile(dir + "/d.zip", bytes);
         return true;
       }},
      // -v: the diagnostics of each entry read, after which the run goes on.
      {"-v on odd entries", {"-q", "-v", "-u", "odd.zip"}, "", 12, "odd.zip", {"x"},
       {"veltzip: made by version 2.0 on system type 11: x\n",
        "veltzip: unknown internal attributes = 0x0002: x\n",
        "veltzip: unknown external attributes = 0x00010000: x\n",
        "veltzip: has 4 bytes of extra data: x\n"},
       {}, [](const std::string& dir) {
         return RunCommand({"python3", "-c",
                            "import zipfile,sys\n"
                            "i=zipfile.ZipInfo('x',(2020,1,1,0,0,0))\n"
                            "i.create_system=11; i.create_version=20; i.internal_attr=2\n"
                            "i.external_attr=0x10000; i.extra=b'\\x99\\x99\\x00\\x00'\n"
                            "zipfile.ZipFile(sys.argv[1],'w').writestr(i,'data')\n",
                            dir + "/odd.zip"}).exitCode == 0;
       }},
      {"no -v, no diagnostics", {"-q", "-u", "a.zip", "a.txt"}, "", 12, "a.zip", ab, {},
       {"extra data", "system type"}},
      {"-v on this engine's own entries", {"-q", "-v", "-u", "a.zip", "a.txt"}, "", 12, "a.zip", ab,
       {"veltzip: has 9 bytes of extra data: a.txt\n"}, {"system type", "flags", "attributes"}},
      // Bit 11 (a UTF-8 name) is one this engine sets itself: no "undefined bits".
      {"-v on a UTF-8 name", {"-q", "-v", "-u", "u.zip"}, "", 12, "u.zip", {"K\xC3\xA4se.txt"},
       {"veltzip: has 9 bytes of extra data: K\xC3\xA4se.txt\n"}, {"flags"},
       [](const std::string& dir) {
         WriteFile(dir + "/K\xC3\xA4se.txt", "cheese");
         SetMtime(dir + "/K\xC3\xA4se.txt", kOld);
         return Veltzip(dir, {"-q", "u.zip", "K\xC3\xA4se.txt"}).exitCode == 0;
       }},
      {"a preamble gives its length", {"-q", "-u", "pre.zip"}, "", 12, "pre.zip", {"z.txt"},
       {"veltzip: pre.zip has a preamble of 1000 bytes\n"}, {},
       [](const std::string& dir) {
         return RunCommand({"python3", "-c",
                            "import zipfile,sys\n"
                            "f=open(sys.argv[1]+'/pre.zip','wb'); f.write(b'#'*1000)\n"
                            "z=zipfile.ZipFile(f,'w'); z.writestr(zipfile.ZipInfo('z.txt',(2030,1,1,0,0,0)),'a'); z.close()\n",
                            dir}).exitCode == 0;
       }},
      // -t compares MS-DOS times: 23:59:59 the day before rounds up to the date's midnight.
      {"-t and the second before midnight", {"-q", "-t", "010225", "t.zip", "late.txt", "early.txt"}, "", 0, "t.zip",
       {"late.txt"}, {}, {},
       [](const std::string& dir) {
         WriteFile(dir + "/late.txt", "23:59:59");
         WriteFile(dir + "/early.txt", "23:59:58");
         SetMtime(dir + "/late.txt", kSinceMidnight - 1);
         SetMtime(dir + "/early.txt", kSinceMidnight - 2);
         return true;
       }},
      // The archive keeps Samba's attribute across its replacement, as it keeps its mode.
      {"the archive's user.DOSATTRIB", {"-q", "a.zip", "a.txt"}, "", 0, "a.zip", ab, {}, {},
       [](const std::string& dir) {
         return setxattr((dir + "/a.zip").c_str(), "user.DOSATTRIB", "0x4", 3, 0) == 0;
       },
       [](const std::string& dir, const RawArchive&) {
         char value[16] = {};
         EXPECT_EQ(getxattr((dir + "/a.zip").c_str(), "user.DOSATTRIB", value, sizeof value), 3);
         EXPECT_STREQ(value, "0x4");
       }},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = dir_ / ("row" + std::to_string(n++));
    MakeFolder(dir);
    if (row.setup && !row.setup(dir)) {
      std::printf("[ SKIPPED  ] %s: cannot be set up here\n", row.what);
      continue;
    }
    CommandOptions o;
    o.input = row.input;
    o.env["TZ"] = "UTC";
    CommandResult r = Veltzip(dir, row.words, o);
    EXPECT_EQ(r.exitCode, row.code) << r.err;
    RawArchive a = ReadRaw(dir + "/" + row.archive);
    EXPECT_EQ(SortedNames(a), row.names);
    for (const std::string& text : row.shown) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    for (const std::string& text : row.notShown) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
    if (row.check) row.check(dir, a);
    EXPECT_TRUE(TempArchives(dir).empty());
  }
}

}  // namespace
}  // namespace vbtest
