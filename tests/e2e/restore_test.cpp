// --restore, --verify and --find end to end: a real tree backed up by real runs, then brought
// back, checked and searched by the program itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <memory>
#include <map>
#include <random>

#include "tests/e2e/veltback_fixture.h"

namespace vbtest {
namespace {

// What a tree holds, as a restore must bring it back: per relative path the kind, the
// permission bits, the modification time to the second and the content (a link to a file is
// the file; a link to a folder and a dangling link are links).
using TreeState = std::map<std::string, std::string>;

std::string ContentDigest(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "unreadable";
  uint64_t hash = 1469598103934665603ull, size = 0;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    size += static_cast<uint64_t>(n);
  }
  close(fd);
  return std::to_string(size) + ":" + std::to_string(hash);
}

void Snapshot(const std::string& root, const std::string& rel, TreeState& state) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return;
  while (dirent* e = readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string relative = rel.empty() ? name : rel + "/" + name;
    std::string path = dir + "/" + name;
    struct stat self, target;
    lstat(path.c_str(), &self);
    const bool followed = stat(path.c_str(), &target) == 0;
    if (S_ISLNK(self.st_mode) && (!followed || S_ISDIR(target.st_mode))) {
      char buf[4096];
      ssize_t n = readlink(path.c_str(), buf, sizeof buf);
      state[relative] = "link " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0) + " " +
                        std::to_string(self.st_mtim.tv_sec);
    } else if (S_ISDIR(target.st_mode)) {
      state[relative] = "folder";
      Snapshot(root, relative, state);
    } else {
      char mode[16];
      snprintf(mode, sizeof mode, "%o", target.st_mode & 07777);
      state[relative] = std::string("file ") + mode + " " + std::to_string(target.st_mtim.tv_sec) + " " +
                        ContentDigest(path);
    }
  }
}

TreeState StateOf(const std::string& root) {
  TreeState state;
  Snapshot(root, "", state);
  return state;
}

void SetTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class RestoreTest : public VeltBackFixture {
 protected:
  CommandResult Veltback(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv = {}) const {
    std::vector<std::string> argv = {"timeout", "600", BuiltProgram("bin/veltback")};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOptions options;
    options.env = Env();
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    options.unsetEnv = NoDisplay();
    options.input = "\n";
    return RunCommand(argv, options);
  }

  // An unattended run; the counter makes it full (1) or incremental (anything above).
  CommandResult RunBackup(const std::string& counter, const std::string& extra = "",
                          const std::map<std::string, std::string>& extraEnv = {}) {
    WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nCounter=" + counter +
                  "\nList0=\"Backup: C: --> D:, \"\n" + extra);
    return Veltback({"A"}, extraEnv);
  }
  void BackUp(const std::string& counter, const std::string& extra = "") {
    CommandResult r = RunBackup(counter, extra);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

};

// A tree of random folders and files with everything a restore must carry.
void MakeRandomTree(const std::string& src, bool bigSparse) {
  std::mt19937 random(20261224);
  const std::vector<std::string> odd = {"spaced name.txt", "\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.txt", "-",
                                        "[bracket]", "#hash&%", "semi;colon,comma", "UPPER.TXT", "upper.txt",
                                        "no_extension", "trailing dot.", std::string(180, 'l') + ".txt"};
  std::vector<std::string> folders = {"", "docs", "docs/sub", "docs/sub/deep", "pics", "pics/2026 trip",
                                      "old name", "old name/inner"};
  for (const std::string& f : folders) MakeDirs(src + "/" + f);
  MakeDirs(src + "/empty");
  MakeDirs(src + "/docs/empty too");
  int n = 0;
  for (const std::string& f : folders) {
    const int count = 3 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      std::string name = i < 2 ? odd[(n++) % odd.size()] : "file" + std::to_string(i) + ".dat";
      std::string data(random() % 40000, '\0');
      for (char& c : data) c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 4);
      std::string path = (f.empty() ? src : src + "/" + f) + "/" + name;
      WriteFile(path, data);
      SetTime(path, 1700000000 + static_cast<time_t>(random() % 50000000));
    }
  }
  WriteFile(src + "/docs/run.sh", "#!/bin/sh\necho hi\n");
  chmod((src + "/docs/run.sh").c_str(), 0755);
  WriteFile(src + "/docs/locked.txt", "read only");
  chmod((src + "/docs/locked.txt").c_str(), 0444);
  WriteFile(src + "/zero bytes", "");
  symlink("run.sh", (src + "/docs/to file").c_str());
  symlink("../pics", (src + "/docs/to folder").c_str());
  symlink("gone/nowhere", (src + "/dangling").c_str());
  // A sparse file: data at both ends and a hole between.
  const off_t size = bigSparse ? (5ll << 30) : (6 << 20);
  int fd = open((src + "/pics/sparse.img").c_str(), O_CREAT | O_WRONLY, 0640);
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(pwrite(fd, "tail", 4, size - 4), 4);
  close(fd);
}

bool BigTestsWanted(const std::string& where) {
  const char* big = std::getenv("VELTBACK_BIG_TESTS");
  struct statvfs vfs;
  // The archive is small, but the restored file is written in full.
  return big && std::string(big) == "1" && statvfs(where.c_str(), &vfs) == 0 &&
         static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize > (12ull << 30);
}

TEST_F(RestoreTest, RandomTreeComesBackAsTheLastRunLeftIt) {
  const bool big = BigTestsWanted(tmp.path());
  if (!big) std::printf("VELTBACK_BIG_TESTS is not 1 (or the disk lacks 12 GiB): the sparse file is 6 MiB\n");
  MakeRandomTree(src, big);
  BackUp("1");  // full

  // Changes, then an incremental run: a file modified, one deleted, a folder renamed.
  WriteFile(src + "/docs/file2.dat", "changed since the full run");
  SetTime(src + "/docs/file2.dat", 1790000000);
  ASSERT_EQ(unlink((src + "/docs/sub/file2.dat").c_str()), 0);
  ASSERT_EQ(rename((src + "/old name").c_str(), (src + "/new name").c_str()), 0);
  BackUp("50");
  const TreeState expected = StateOf(src);
  ASSERT_TRUE(expected.count("docs/to folder") && expected.at("docs/to folder").rfind("link ", 0) == 0);
  ASSERT_TRUE(expected.count("dangling") && expected.count("empty") && expected.count("docs/empty too"));

  const std::string out = tmp / "restored";
  CommandResult r = Veltback({"--restore", "D:\\BAK_C", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("failed 0."), std::string::npos) << r.out;
  const TreeState restored = StateOf(out);
  for (const auto& [path, what] : expected) {
    auto it = restored.find(path);
    if (it == restored.end()) ADD_FAILURE() << "not restored: " << path;
    else EXPECT_EQ(it->second, what) << path;
  }
  for (const auto& [path, what] : restored)
    EXPECT_TRUE(expected.count(path)) << "restored but not in the source at the last run: " << path;
  // The sparse file comes back sparse.
  struct stat sparse;
  ASSERT_EQ(stat((out + "/pics/sparse.img").c_str(), &sparse), 0);
  EXPECT_LT(static_cast<uint64_t>(sparse.st_blocks) * 512, static_cast<uint64_t>(sparse.st_size) / 4);

  // --all brings back what the last run no longer held.
  const std::string everything = tmp / "everything";
  r = Veltback({"--restore", "D:\\BAK_C", everything, "--all"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Exists(everything + "/docs/sub/file2.dat"));
  EXPECT_TRUE(Exists(everything + "/old name/inner"));
  EXPECT_TRUE(Exists(everything + "/new name/inner"));

  // A folder typed in another case is found all the same.
  r = Veltback({"--restore", "d:\\bak_c\\DOCS\\Sub", tmp / "typed", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Would restore: d:\\bak_c\\DOCS\\Sub\\deep\\file2.dat"), std::string::npos) << r.out;

  // A folder below the top, named by its host path, restores that folder alone.
  const std::string part = tmp / "part";
  r = Veltback({"--restore", dst + "/BAK_C/docs/sub", part});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(part + "/deep/file2.dat"), ReadFile(src + "/docs/sub/deep/file2.dat"));
  EXPECT_FALSE(Exists(part + "/file2.dat"));
}

// A name that changed its kind between two runs comes back as the last run saw it: a link to a
// folder that became a real folder (its old link entry must not stand for it), a folder that
// became a link, and a dangling link and a file that swapped places with the size and the time
// of what they replaced, so that only the kind tells them apart.
TEST_F(RestoreTest, ANameThatChangedItsKindComesBackAsTheLastRunSawIt) {
  enum class Kind { kFolderLink, kFolder, kDangling, kFile };
  const auto make = [&](const std::string& path, Kind kind) {
    switch (kind) {
      case Kind::kFolderLink: ASSERT_EQ(symlink("real", path.c_str()), 0); break;
      case Kind::kFolder:
        MakeDirs(path);
        WriteFile(path + "/f.txt", "hi");
        break;
      case Kind::kDangling: ASSERT_EQ(symlink("gone/abc", path.c_str()), 0); break;
      case Kind::kFile: WriteFile(path, "12345678"); break;  // as long as the dangling link's target
    }
    SetTime(path, 1700000000);
  };
  const struct {
    const char* name;
    Kind before, after;
  } cases[] = {
      {"link became folder", Kind::kFolderLink, Kind::kFolder},
      {"folder became link", Kind::kFolder, Kind::kFolderLink},
      {"dangling became file", Kind::kDangling, Kind::kFile},
      {"file became dangling", Kind::kFile, Kind::kDangling},
  };
  MakeDirs(src + "/real");
  WriteFile(src + "/real/inside.txt", "behind the link");
  for (const auto& c : cases) make(src + "/" + c.name, c.before);
  BackUp("1");
  for (const auto& c : cases) {
    const std::string path = src + "/" + c.name;
    if (c.before == Kind::kFolder) ASSERT_EQ(unlink((path + "/f.txt").c_str()), 0);
    ASSERT_EQ(remove(path.c_str()), 0) << path;
    make(path, c.after);
  }
  BackUp("50");

  const std::string out = tmp / "restored";
  CommandResult r = Veltback({"--restore", "D:\\BAK_C", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const TreeState expected = StateOf(src), restored = StateOf(out);
  for (const auto& c : cases) {
    const auto want = expected.find(c.name), got = restored.find(c.name);
    ASSERT_NE(want, expected.end()) << c.name;
    if (got == restored.end()) ADD_FAILURE() << "not restored: " << c.name;
    else EXPECT_EQ(got->second, want->second) << c.name;
  }
  EXPECT_EQ(restored, expected);
}

TEST_F(RestoreTest, OriginalPlaceKeepsNewerFilesAndBringsBackDeletedOnes) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/kept.txt", "backed up");
  WriteFile(src + "/docs/lost.txt", "deleted later");
  WriteFile(src + "/docs/older.txt", "backed up too");
  SetTime(src + "/docs/kept.txt", 1700000000);
  SetTime(src + "/docs/older.txt", 1700000000);
  BackUp("1");
  WriteFile(src + "/docs/kept.txt", "edited after the backup");
  SetTime(src + "/docs/kept.txt", 1800000000);
  WriteFile(src + "/docs/older.txt", "damaged, and older");
  SetTime(src + "/docs/older.txt", 1600000000);
  ASSERT_EQ(unlink((src + "/docs/lost.txt").c_str()), 0);

  CommandResult dry = Veltback({"--restore", "D:\\BAK_C\\docs", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("Would restore: D:\\BAK_C\\docs\\lost.txt"), std::string::npos) << dry.out;
  EXPECT_FALSE(Exists(src + "/docs/lost.txt"));

  CommandResult r = Veltback({"--restore", "D:\\BAK_C\\docs"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(src + "/docs/kept.txt"), "edited after the backup");
  EXPECT_EQ(ReadFile(src + "/docs/lost.txt"), "deleted later");
  EXPECT_EQ(ReadFile(src + "/docs/older.txt"), "backed up too");
  EXPECT_NE(r.out.find("left alone 1;"), std::string::npos) << r.out;

  // never, then always.
  WriteFile(src + "/docs/older.txt", "damaged again");
  SetTime(src + "/docs/older.txt", 1600000000);
  r = Veltback({"--restore", "D:\\BAK_C\\docs", "--overwrite=never"});
  EXPECT_EQ(ReadFile(src + "/docs/older.txt"), "damaged again");
  r = Veltback({"--restore", "D:\\BAK_C\\docs", "--overwrite=always", "--only", "*kept*"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(src + "/docs/kept.txt"), "backed up");
  EXPECT_EQ(ReadFile(src + "/docs/older.txt"), "damaged again");
}

TEST_F(RestoreTest, NamesThatReachOutsideAreRefusedAndNothingIsWrittenThere) {
  MakeDirs(dst + "/BAK_C/evil");
  CommandResult made = RunCommand(
      {"python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
       "z.writestr('../escaped.txt', 'x'); z.writestr('/etc/abs.txt', 'x')\n"
       "z.writestr('a/../../up.txt', 'x'); z.writestr('fine.txt', 'fine')\n",
       dst + "/BAK_C/evil/$backup.zip"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string out = tmp / "out/inner";
  CommandResult r = Veltback({"--restore", "D:\\BAK_C\\evil", out});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Refused: D:\\BAK_C\\evil\\$backup.zip: ../escaped.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a/../../up.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused 3;"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(out + "/fine.txt"), "fine");
  EXPECT_FALSE(Exists(tmp / "out/escaped.txt"));
  EXPECT_FALSE(Exists(tmp / "up.txt"));
}

TEST_F(RestoreTest, ALinkTheRestoreMadeIsNeverFollowed) {
  MakeDirs(dst + "/BAK_C/trap");
  const std::string outside = tmp / "outside";
  MakeDirs(outside);
  CommandResult made = RunCommand(
      {"python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
       "link = zipfile.ZipInfo('escape'); link.create_system = 3; link.external_attr = 0o120777 << 16\n"
       "z.writestr(link, sys.argv[2])\n"
       "z.writestr('escape/planted.txt', 'x')\n",
       dst + "/BAK_C/trap/$backup.zip", outside});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string out = tmp / "out";
  CommandResult r = Veltback({"--restore", "D:\\BAK_C\\trap", out});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(lstat((out + "/escape").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(Exists(outside + "/planted.txt"));
  EXPECT_NE(r.err.find("Failed: D:\\BAK_C\\trap\\escape\\planted.txt: a link stands in place of its folder"),
            std::string::npos)
      << r.err;
}

TEST_F(RestoreTest, ARestoreKilledInTheMiddleOfAFileLeavesNoHalfFileAndTheNextOneCompletes) {
  MakeDirs(src + "/docs");
  std::string big;
  std::mt19937 random(7);
  for (int i = 0; i < 3000000; ++i) big += static_cast<char>(random());
  WriteFile(src + "/docs/big.bin", big);
  WriteFile(src + "/docs/small.txt", "small");
  BackUp("1");
  const std::string out = tmp / "out";
  const std::string old = std::string(20000, 'o');
  MakeDirs(out + "/docs");
  WriteFile(out + "/docs/big.bin", old);  // an older version in place, replaced with --overwrite=always

  CommandResult killed =
      Veltback({"--restore", "D:\\BAK_C", out, "--overwrite=always"}, {{"VELTBACK_TEST_KILL_RESTORE_AFTER", "1000000"}});
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out << killed.err;
  EXPECT_EQ(ReadFile(out + "/docs/big.bin"), old);  // the old file whole, never a part of the new
  bool leftover = false;
  for (const auto& [path, what] : StateOf(out)) leftover |= path.find(".~vbr") != std::string::npos;
  EXPECT_TRUE(leftover) << "the kill came before the temporary file was written";

  CommandResult again = Veltback({"--restore", "D:\\BAK_C", out, "--overwrite=always"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(out + "/docs/big.bin"), big);
  EXPECT_EQ(ReadFile(out + "/docs/small.txt"), "small");
  for (const auto& [path, what] : StateOf(out)) EXPECT_EQ(path.find(".~vbr"), std::string::npos) << path;
}

TEST_F(RestoreTest, CommandLineFaultsCannotStart) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--restore"}, {"--restore", "D:\\BAK_C\\nothing", tmp / "x"},
        {"--restore", "D:\\BAK_C", dst + "/BAK_C/inside/it"},
        {"--restore", "D:\\BAK_C", tmp / "x", "--overwrite=sometimes"}, {"--restore", "D:\\BAK_C", "--bogus"},
        {"--find"}}) {
    MakeDirs(dst + "/BAK_C");
    CommandResult r = Veltback(args);
    EXPECT_EQ(r.exitCode, 2) << args.back() << r.out << r.err;
    EXPECT_NE(r.err.find("Usage: veltback --"), std::string::npos) << r.err;
  }
}

TEST_F(RestoreTest, CopyOnlyTreeRestoresFromTheCopies) {
  MakeDirs(src + "/docs");
  WriteFile(src + "/docs/a.txt", "copied");
  chmod((src + "/docs/a.txt").c_str(), 0750);
  SetTime(src + "/docs/a.txt", 1711111111);
  BackUp("1", "[Zip]\nCopyFilesOnly=1\n");
  ASSERT_TRUE(Exists(dst + "/BAK_C/docs/a.txt"));
  const std::string out = tmp / "out";
  CommandResult r = Veltback({"--restore", "D:\\BAK_C", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(StateOf(out), StateOf(src));

  // A dangling link is listed and, in copy-only mode, never copied: verify takes it for what
  // it is, not for a file the backup lost.
  ASSERT_EQ(symlink("gone/nowhere", (src + "/docs/dangling").c_str()), 0);
  BackUp("50", "[Zip]\nCopyFilesOnly=1\n");
  ASSERT_NE(ReadFile(dst + "/BAK_C/docs/$backup.dir").find(" dangling\r\n"), std::string::npos);
  r = Veltback({"--verify"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" 0 faults."), std::string::npos) << r.out;
}

// A host name may hold a backslash or a private-use character of the kind that carries the
// characters a DOS path cannot hold; both are backed up under their real names, and restore,
// verify and find reach them as well, in archives and in copy-only trees alike.
TEST_F(RestoreTest, NamesWithABackslashOrAPrivateUseCharacterComeBack) {
  const std::string pua = "pua\xEF\x80\xBA";  // U+F03A, the carried form of ':'
  const std::vector<std::string> folders = {"back\\slash", pua + "dir", "plain"};
  for (const std::string mode : {"0", "1"}) {
    SCOPED_TRACE("CopyFilesOnly=" + mode);
    // Each mode has drives of its own.
    const std::string source = tmp / ("c" + mode), backup = tmp / ("d" + mode);
    MakeDirs(backup);
    drives = "C=" + source + ";D=" + backup;
    for (const std::string& folder : folders) {
      MakeDirs(source + "/" + folder);
      WriteFile(source + "/" + folder + "/a\\b.txt", "backslash in " + folder);
      WriteFile(source + "/" + folder + "/" + pua + "name.txt", "private use in " + folder);
      SetTime(source + "/" + folder + "/a\\b.txt", 1711111111);
      SetTime(source + "/" + folder + "/" + pua + "name.txt", 1711111111);
    }
    BackUp("1", "[Zip]\nCopyFilesOnly=" + mode + "\n");

    const std::string out = tmp / ("out" + mode);
    CommandResult r = Veltback({"--restore", "D:\\BAK_C", out});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Restored 6 files"), std::string::npos) << r.out;
    EXPECT_EQ(StateOf(out), StateOf(source));

    r = Veltback({"--verify", "--compare"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 faults"), std::string::npos) << r.out;

    r = Veltback({"--find", "*name.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("D:\\BAK_C\\back\\slash\\" + pua + "name.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("D:\\BAK_C\\" + pua + "dir\\" + pua + "name.txt"), std::string::npos) << r.out;
  }
}

// Flips a byte of the file at an offset.
void FlipByte(const std::string& path, off_t at) {
  int fd = open(path.c_str(), O_RDWR);
  unsigned char b = 0;
  ASSERT_EQ(pread(fd, &b, 1, at), 1);
  b ^= 0x5A;
  ASSERT_EQ(pwrite(fd, &b, 1, at), 1);
  close(fd);
}

TEST_F(RestoreTest, VerifyIsCleanOnAFreshBackupAndNamesEachPlantedFault) {
  MakeDirs(src + "/a");
  MakeDirs(src + "/b");
  MakeDirs(src + "/c");
  MakeDirs(src + "/d");
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  for (const char* f : {"a", "b", "c", "d"}) WriteFile(src + "/" + f + "/big.txt", text);
  WriteFile(src + "/c/small.txt", "small");
  // Listed but left out on purpose: a FIFO, and a file that the folder's "$backup.exc" names.
  ASSERT_EQ(mkfifo((src + "/c/pipe").c_str(), 0600), 0);
  WriteFile(src + "/c/$backup.exc", "*.tmp\r\n");
  WriteFile(src + "/c/scratch.tmp", "scratch");
  BackUp("1");
  ASSERT_NE(ReadFile(dst + "/BAK_C/c/$backup.dir").find(" scratch.tmp\r\n"), std::string::npos);
  CommandResult clean = Veltback({"--verify"});
  ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find(" 0 faults."), std::string::npos) << clean.out;

  // a: a byte of the deflated data flipped; b: cut short; c: "$backup.dir" gone; d: the CRC in
  // both headers no longer that of the data (the structure agrees, the data does not).
  const std::string bak = dst + "/BAK_C";
  FlipByte(bak + "/a/$backup.zip", 30 + 7 + 13 + 200);
  struct stat st;
  stat((bak + "/b/$backup.zip").c_str(), &st);
  ASSERT_EQ(truncate((bak + "/b/$backup.zip").c_str(), st.st_size / 2), 0);
  ASSERT_EQ(unlink((bak + "/c/$backup.dir").c_str()), 0);
  CommandResult crc = RunCommand(
      {"python3", "-c",
       "import sys, struct\n"
       "p = sys.argv[1]; d = bytearray(open(p, 'rb').read())\n"
       "for sig, at in ((b'PK\\x03\\x04', 14), (b'PK\\x01\\x02', 16)):\n"
       "    i = d.find(sig)\n"
       "    d[i + at] ^= 0xFF\n"
       "open(p, 'wb').write(d)\n",
       bak + "/d/$backup.zip"});
  ASSERT_EQ(crc.exitCode, 0) << crc.err;

  CommandResult r = Veltback({"--verify", "C:"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("D:\\BAK_C\\a\\$backup.zip: big.txt: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D:\\BAK_C\\b\\$backup.zip: the archive cannot be read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D:\\BAK_C\\c\\$backup.dir: missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D:\\BAK_C\\d\\$backup.zip: big.txt: the data does not match its CRC-32"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 4 faults."), std::string::npos) << r.out;

  // A folder alone is verified alone; --compare names a source file changed since.
  WriteFile(src + "/c/small.txt", "SMALL");
  r = Veltback({"--verify", "D:\\BAK_C\\c", "--compare"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Changed since the backup: " + src + "/c/small.txt: content changed"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("big.txt"), std::string::npos) << r.out;
}

TEST_F(RestoreTest, FindListsMatchesAcrossTheTree) {
  MakeDirs(src + "/docs/2026");
  MakeDirs(src + "/pics");
  WriteFile(src + "/docs/2026/Report.TXT", "report");
  WriteFile(src + "/pics/report.txt", "another");
  WriteFile(src + "/pics/holiday.jpg", "jpeg");
  WriteFile(src + "/docs/gone.txt", "deleted");
  BackUp("1");
  ASSERT_EQ(unlink((src + "/docs/gone.txt").c_str()), 0);
  WriteFile(src + "/docs/new.txt", "new");
  BackUp("50");

  CommandResult r = Veltback({"--find", "report.*"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("           6 D:\\BAK_C\\docs\\2026\\Report.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D:\\BAK_C\\pics\\report.txt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("holiday"), std::string::npos) << r.out;

  r = Veltback({"--find", "docs/*.txt", "C:"});
  EXPECT_NE(r.out.find("D:\\BAK_C\\docs\\new.txt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("gone.txt"), std::string::npos) << r.out;
  // The path typed as the lines show it, with '\': found all the same, and restored alone.
  r = Veltback({"--find", "docs\\2026\\*"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("D:\\BAK_C\\docs\\2026\\Report.TXT"), std::string::npos) << r.out;
  r = Veltback({"--restore", "D:\\BAK_C", tmp / "only", "--only", "docs\\2026\\*"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(tmp / "only/docs/2026/Report.TXT"), "report");
  EXPECT_FALSE(Exists(tmp / "only/pics/report.txt"));
  r = Veltback({"--find", "gone.txt", "--all"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("D:\\BAK_C\\docs\\gone.txt"), std::string::npos) << r.out;
  r = Veltback({"--find", "*.none"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
}

// Flips a byte in the middle of one entry's data, the headers left as they are.
void RotEntry(const std::string& archive, const std::string& name) {
  CommandResult r = RunCommand(
      {"python3", "-c",
       "import sys, struct, zipfile\n"
       "p, n = sys.argv[1], sys.argv[2]\n"
       "info = zipfile.ZipFile(p).getinfo(n)\n"
       "d = bytearray(open(p, 'rb').read())\n"
       "o = info.header_offset\n"
       "start = o + 30 + struct.unpack('<H', d[o + 26:o + 28])[0] + struct.unpack('<H', d[o + 28:o + 30])[0]\n"
       "d[start + info.compress_size // 2] ^= 0x10\n"
       "open(p, 'wb').write(d)\n",
       archive, name});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(RestoreTest, VerifyArchivesKeepsTheOldArchiveWhenTheNewOneDoesNotReadBack) {
  MakeDirs(src + "/docs");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "entry text " + std::to_string(i % 97) + "\n";
  WriteFile(src + "/docs/a.txt", text);
  WriteFile(src + "/docs/b.txt", text + "b");
  WriteFile(src + "/docs/c.txt", text + "c");
  SetTime(src + "/docs/b.txt", 1700000000);
  BackUp("1", "[Zip]\nVerifyArchives=1\n");
  const std::string archive = dst + "/BAK_C/docs/$backup.zip";
  const std::string before = ReadFile(archive);
  const std::map<std::string, std::string> seam = {{"VELTBACK_TEST_DAMAGE_ENTRY", "b.txt"}};

  // The deflater spoils b.txt: the new archive does not read back, the old one stays.
  WriteFile(src + "/docs/b.txt", text + "b, changed");
  SetTime(src + "/docs/b.txt", 1710000000);
  CommandResult run = RunBackup("50", "[Zip]\nVerifyArchives=1\n", seam);
  EXPECT_EQ(run.exitCode, 1) << run.out;  // completed with errors: the log names them
  EXPECT_EQ(ReadFile(archive), before);
  const std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\docs"), std::string::npos) << logText;
  CommandResult r = Veltback({"--verify"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  // Without the setting the same fault goes into place: --verify finds it.
  ASSERT_EQ(RunBackup("50", "", seam).exitCode, 0);
  EXPECT_NE(ReadFile(archive), before);
  r = Veltback({"--verify"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("docs\\$backup.zip: b.txt: "), std::string::npos) << r.out;

  // Bit rot in an unchanged entry is compressed afresh from its unchanged file and logged.
  SetTime(src + "/docs/b.txt", 1720000000);
  BackUp("50", "[Zip]\nVerifyArchives=1\n");
  ASSERT_EQ(Veltback({"--verify"}).exitCode, 0);
  RotEntry(archive, "a.txt");
  ASSERT_EQ(Veltback({"--verify"}).exitCode, 1);
  WriteFile(src + "/docs/c.txt", text + "c, changed");
  SetTime(src + "/docs/c.txt", 1900000000);
  BackUp("50", "[Zip]\nVerifyArchives=1\n");
  EXPECT_NE(ReadFile(log).find("Damaged in the old archive, compressed afresh: C:\\docs\\a.txt"),
            std::string::npos)
      << ReadFile(log);
  r = Veltback({"--verify", "--compare"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
}  // namespace vbtest
