// Unattended runs over the names a Linux folder can hold and the changes an update must see: odd
// characters carried through the DOS paths, times that go backwards, renames in case only,
// copy-only with freshen stored, and an archive without entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "tests/e2e/veltback_fixture.h"
#include "tests/support/readers.h"

namespace vbtest {
namespace {

std::string Settings(const std::string& extra = "") {
  return "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=\"Backup: C: --> D:, \"\n" + extra;
}

void SetMtime(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The regular files below a folder, relative name to contents, read by Python so that the names
// are the bytes on disk.
std::string TreeOf(const std::string& root) {
  CommandResult r = RunCommand({"python3", "-c",
                                "import os, sys\n"
                                "root = os.fsencode(sys.argv[1])\n"
                                "for d, _, names in sorted(os.walk(root)):\n"
                                "  for n in sorted(names):\n"
                                "    p = os.path.join(d, n)\n"
                                "    print(repr(os.path.relpath(p, root)), repr(open(p, 'rb').read()))\n",
                                root});
  return r.out;
}

// Extracts an archive with Python's zipfile under the names it stores: the UTF-8 ones as such, the
// others as the bytes they are (zipfile hands those out decoded as code page 437).
CommandResult PythonExtract(const std::string& archive, const std::string& to) {
  return RunCommand({"python3", "-c",
                     "import os, sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                     "  for i in z.infolist():\n"
                     "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                     "    p = os.path.join(os.fsencode(sys.argv[2]), raw)\n"
                     "    os.makedirs(os.path.dirname(p), exist_ok=True)\n"
                     "    open(p, 'wb').write(z.read(i))\n",
                     archive, to});
}

// The raw stored names and whether each sets the UTF-8 flag.
std::string StoredNames(const std::string& archive) {
  return RunCommand({"python3", "-c",
                     "import sys, zipfile\n"
                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                     "  utf8 = bool(i.flag_bits & 0x800)\n"
                     "  print(repr(i.filename.encode('utf-8' if utf8 else 'cp437')), utf8)\n",
                     archive})
      .out;
}

class NamesAndChangesTest : public VeltBackFixture {};

TEST_F(NamesAndChangesTest, EveryNameIsBackedUpAndRestoresUnderItsRealName) {
  MakeDirs(src + "/Meeting 10:30/sub");
  WriteFile(src + "/Meeting 10:30/sub/a.txt", "minutes");
  WriteFile(src + "/Meeting 10:30/agenda.txt", "agenda");
  WriteFile(src + "/what?.txt", "question");
  WriteFile(src + "/a\\b.txt", "backslash");
  WriteFile(src + "/bad\xFFname.txt", "not UTF-8");
  WriteFile(src + "/K\xC3\xA4se <1>|2*\".txt", "cheese");
  WriteFile(src + "/tab\there.txt", "tab");
  WriteFile(src + "/samba\xEF\x80\xBA" "name.txt", "a private-use character of its own");
  MakeDirs(src + "/Re: invoice");
  WriteFile(src + "/Re: invoice/x\\y.txt", "inner backslash");
  MakeDirs(src + "/odd\xFE" "dir");
  WriteFile(src + "/odd\xFE" "dir/f.txt", "in a folder whose name is not UTF-8");
  WriteSettings(Settings());

  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string logText = ReadFile(log);
  EXPECT_EQ(logText.find("Not backed up"), std::string::npos) << logText;
  // The log and the terminal show the real names; a control character shows as '?'.
  for (const char* line : {"Created: D:\\BAK_C\\$backup.zip\r\n",
                           "Created: D:\\BAK_C\\Meeting 10:30\\$backup.zip\r\n",
                           "Created: D:\\BAK_C\\Meeting 10:30\\sub\\$backup.zip\r\n",
                           "Created: D:\\BAK_C\\Re: invoice\\$backup.zip\r\n",
                           "Created: D:\\BAK_C\\odd\xFE" "dir\\$backup.zip\r\n"})
    EXPECT_NE(logText.find(line), std::string::npos) << line << logText;
  EXPECT_NE(r.out.find("Created: D:\\BAK_C\\Meeting 10:30\\sub\\$backup.zip"), std::string::npos) << r.out;
  EXPECT_EQ(logText.find("\xEF\x81"), std::string::npos) << "a carried form reached the log";

  // The archives hold the real bytes; only valid UTF-8 that is not ASCII sets the flag.
  const std::string top = StoredNames(dst + "/BAK_C/$backup.zip");
  EXPECT_NE(top.find("b'what?.txt' False"), std::string::npos) << top;
  EXPECT_NE(top.find("b'a\\\\b.txt' False"), std::string::npos) << top;
  EXPECT_NE(top.find("b'bad\\xffname.txt' False"), std::string::npos) << top;
  EXPECT_NE(top.find("b'K\\xc3\\xa4se <1>|2*\".txt' True"), std::string::npos) << top;
  EXPECT_NE(top.find("b'tab\\there.txt' False"), std::string::npos) << top;
  EXPECT_NE(top.find("b'samba\\xef\\x80\\xbaname.txt' True"), std::string::npos) << top;
  // The directory list holds the names as the filesystem gives them.
  EXPECT_NE(ReadFile(dst + "/BAK_C/$backup.dir").find("[Meeting 10:30]\r\n"), std::string::npos);

  // Each archive restores into its folder under the real names: Python's zipfile for every name;
  // bsdtar for all but the backslash, which it always takes for a folder separator.
  const std::string restored = tmp / "restored", byTar = tmp / "bsdtar";
  for (const char* dir : {"", "/Meeting 10:30", "/Meeting 10:30/sub", "/Re: invoice", "/odd\xFE" "dir"}) {
    const std::string archive = dst + "/BAK_C" + dir + "/$backup.zip";
    MakeDirs(restored + dir);
    CommandResult x = PythonExtract(archive, restored + dir);
    ASSERT_EQ(x.exitCode, 0) << x.err;
    MakeDirs(byTar + dir);
    CommandResult t = RunCommand({"bsdtar", "-xf", archive, "-C", byTar + dir});
    ASSERT_EQ(t.exitCode, 0) << t.out << t.err;
  }
  EXPECT_EQ(TreeOf(restored), TreeOf(src));
  int aside = 0;
  for (const char* slashed : {"/a\\b.txt", "/Re: invoice/x\\y.txt"}) {
    ASSERT_EQ(rename((src + slashed).c_str(), (tmp / ("aside" + std::to_string(++aside))).c_str()), 0);
  }
  for (const char* split : {"/a/b.txt", "/Re: invoice/x/y.txt"}) {
    std::string path = byTar + split;
    EXPECT_EQ(unlink(path.c_str()), 0) << path;
    EXPECT_EQ(rmdir(path.substr(0, path.rfind('/')).c_str()), 0) << path;
  }
  EXPECT_EQ(TreeOf(byTar), TreeOf(src));
}

TEST_F(NamesAndChangesTest, VeltzipStoresTheFolderPathsUnderTheirRealNames) {
  MakeDirs(src + "/Meeting 10:30/sub");
  WriteFile(src + "/Meeting 10:30/sub/a.txt", "minutes");
  WriteFile(src + "/what?.txt", "question");
  WriteFile(src + "/bad\xFFname.txt", "not UTF-8");
  CommandOptions in;
  in.workDir = src;
  CommandResult r = RunCommand({BuiltProgram("bin/veltzip"), "-r", tmp / "all.zip", "."}, in);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ArchiveNames(tmp / "all.zip"),
            (std::vector<std::string>{"Meeting 10:30/sub/a.txt", "bad\xC2\xA0name.txt", "what?.txt"}));
  ReadersVerdict v = CheckWithReaders(tmp / "all.zip", "", false, "bsdtar");
  EXPECT_TRUE(v.ok) << v.output;
  const std::string out = tmp / "out";
  MakeDirs(out);
  ASSERT_EQ(PythonExtract(tmp / "all.zip", out).exitCode, 0);
  EXPECT_EQ(TreeOf(out), TreeOf(src));
  // Updating it again finds every file unchanged.
  EXPECT_EQ(RunCommand({BuiltProgram("bin/veltzip"), "-u", "-r", tmp / "all.zip", "."}, in).exitCode, 12);
}

// A "$backup.inc" line, like a name typed to veltzip, is the file's real name: a ':', '|', '"',
// '<' or '>' in it finds the file, where before the line matched nothing and the file was left
// out without a word; and the wildcard '?' takes a name's own '?' as the one character it is.
TEST_F(NamesAndChangesTest, ListedAndTypedNamesWithOddCharactersFindTheirFiles) {
  const std::vector<std::string> odd = {"Meeting 10:30.txt", "x|y.txt", "say \"hi\".txt", "<lt> and >gt.txt",
                                        "K\xC3\xA4se:2.txt", "samba\xEF\x80\xBAname.txt", "what?.txt"};
  MakeDirs(src + "/Re: notes");
  std::string inc;
  for (const std::string& name : odd) {
    WriteFile(src + "/" + name, "listed " + name);
    inc += name + "\r\n";
  }
  WriteFile(src + "/Re: notes/inner|pipe.txt", "listed below");
  inc += "Re: notes\\inner|pipe.txt\r\n";
  WriteFile(src + "/not listed.txt", "left out");
  WriteFile(src + "/$backup.inc", inc);
  WriteSettings(Settings());
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> expected = odd;
  expected.push_back("$backup.inc");
  expected.push_back("Re: notes/inner|pipe.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/$backup.zip"), expected);

  // veltzip: each name typed as it stands, a wildcard among them, and -d by the real name.
  CommandOptions in;
  in.workDir = src;
  std::vector<std::string> args = {BuiltProgram("bin/veltzip"), tmp / "typed.zip"};
  args.insert(args.end(), odd.begin(), odd.end());
  args.push_back("Re: notes/*|*");
  r = RunCommand(args, in);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("not matched"), std::string::npos) << r.err;
  expected.erase(std::find(expected.begin(), expected.end(), "$backup.inc"));
  EXPECT_EQ(ArchiveNames(tmp / "typed.zip"), expected);
  r = RunCommand({BuiltProgram("bin/veltzip"), "-d", tmp / "typed.zip", "x|y.txt", "Meeting 10:30.txt"}, in);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ArchiveNames(tmp / "typed.zip").size(), expected.size() - 2);
}

TEST_F(NamesAndChangesTest, AnOlderVersionPutInPlaceAndARenameInCaseAreBackedUp) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "version 2");
  WriteFile(src + "/docs/report.txt", "report");
  const time_t now = time(nullptr);
  SetMtime(src + "/docs/a.txt", now - 100);
  WriteSettings(Settings());
  ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);

  // cp -p of an older version: same size, an older time.
  WriteFile(tmp / "old-a.txt", "version 1");
  SetMtime(tmp / "old-a.txt", now - 5000);
  ASSERT_EQ(RunCommand({"cp", "-p", tmp / "old-a.txt", src + "/docs/a.txt"}).exitCode, 0);
  ASSERT_EQ(RunCommand({"mv", src + "/docs/report.txt", src + "/docs/Report.TXT"}).exitCode, 0);
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Updated: D:\\BAK_C\\docs\\$backup.zip"), std::string::npos) << r.out;
  const std::string restored = tmp / "restored";
  MakeDirs(restored);
  ASSERT_EQ(PythonExtract(dst + "/BAK_C/docs/$backup.zip", restored).exitCode, 0);
  EXPECT_EQ(ReadFile(restored + "/a.txt"), "version 1");
  EXPECT_EQ(ReadFile(restored + "/Report.TXT"), "report");

  // Nothing changed since: the next run leaves the archive as it is.
  r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Updated: "), std::string::npos) << r.out;
}

TEST_F(NamesAndChangesTest, CopyOnlyWithFreshenStoredCopiesChangedFiles) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "a");
  MakeDirs(src + "/Re: docs");
  WriteFile(src + "/Re: docs/x\\y?.txt", "odd");
  WriteSettings(Settings("[Zip]\nCopyFilesOnly=1\nMode=1\n"));
  CommandResult first = Run({"/SAGERUN"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  ASSERT_EQ(ReadFile(dst + "/BAK_C/docs/a.txt"), "a");
  EXPECT_EQ(ReadFile(dst + "/BAK_C/Re: docs/x\\y?.txt"), "odd");  // copies keep the real names

  WriteFile(src + "/docs/a.txt", "a, changed");
  WriteFile(src + "/docs/new.txt", "n");
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Copyed: D:\\BAK_C\\docs\\"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dst + "/BAK_C/docs/a.txt"), "a, changed");
  EXPECT_EQ(ReadFile(dst + "/BAK_C/docs/new.txt"), "n");
}

TEST_F(NamesAndChangesTest, AnArchiveWithNoEntriesIsUpdated) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "a");
  WriteSettings(Settings());
  ASSERT_EQ(Run({"/SAGERUN"}).exitCode, 0);
  const std::string archive = dst + "/BAK_C/docs/$backup.zip";
  CommandResult emptied = RunCommand({BuiltProgram("bin/veltzip"), "-q", "-d", archive, "a.txt"});
  ASSERT_EQ(emptied.exitCode, 0) << emptied.err;
  ASSERT_TRUE(ArchiveNames(archive).empty());

  WriteFile(src + "/docs/b.txt", "b");
  CommandResult r = Run({"/SAGERUN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Updated: D:\\BAK_C\\docs\\$backup.zip"), std::string::npos) << r.out;
  EXPECT_EQ(ArchiveNames(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
  ReadersVerdict v = CheckWithReaders(archive, src + "/docs");
  EXPECT_TRUE(v.ok) << v.output;
}

// veltzip reads the drive table for a DOS path and writes nothing of the backup program's.
TEST_F(NamesAndChangesTest, VeltzipWithADriveLetterLeavesTheSettingsAlone) {
  WriteFile(home + "/a.txt", "a");
  CommandOptions o;
  o.env = Env();
  o.env.erase("VELTBACK_DRIVES");  // the default table: C: is the home folder
  CommandResult r = RunCommand({BuiltProgram("bin/veltzip"), "-q", "C:\\out.zip", "C:\\a.txt"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ArchiveNames(home + "/out.zip"), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(Exists(config));
  WriteFile(config, "[Backup]\nCounter=7\n");
  ASSERT_EQ(RunCommand({BuiltProgram("bin/veltzip"), "-q", "-u", "C:\\out.zip", "C:\\a.txt"}, o).exitCode, 12);
  EXPECT_EQ(ReadFile(config), "[Backup]\nCounter=7\n");
}

}  // namespace
}  // namespace vbtest
