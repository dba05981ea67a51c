/*
 * Tests a store that keeps INI text in one file. Values go out through the write calls and come
 * back through the getters, often through a second store on the same path so that the file itself
 * is what gets read. Outside a batch a write reaches the file at once; BeginBatch and EndBatch, or
 * a SettingsBatch object, hold changes in memory and save them together. A save takes in what the
 * file holds by then, so the tests can change the file behind a store's back and check that
 * nothing is lost or wrongly replaced.
 */
#include "platform/settings_store.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::ReadFile;
using vbtest::TempDir;
using vbtest::WriteFile;

// Follows links, so for a link this is the target's mode. The mask keeps the setuid, setgid and
// sticky bits too, so a comparison with 0600 also fails when one of those is set.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(SettingsStore, RoundTripWritesAPlainIniFile) {
  TempDir dir;
  std::string path = dir / "cfg/Kelvane/VeltBack.conf";
  {
    SettingsStore store(path);
    EXPECT_TRUE(store.WriteProfileInt("Backup", "MaxCounter", 100));
    EXPECT_TRUE(store.WriteProfileString("Backup", "Counter", "99"));
    EXPECT_TRUE(store.WriteProfileString("Backup", "List0", "Backup: C: --> D:, "));
    EXPECT_TRUE(store.WriteProfileString("Options", "ExcludeDirs", "Debug;Release"));
    EXPECT_TRUE(store.WriteProfileInt("Zip", "CompressionLevel", -3));
    // Written after the Zip section exists, yet expected right after List0: a new name goes to the
    // end of its own section, not to the end of the file.
    EXPECT_TRUE(store.WriteProfileString("Backup", "List1", "Backup: C: --> E:, Daily\\Office"));
  }
  EXPECT_EQ(ReadFile(path),
            "[Backup]\n"
            "MaxCounter=100\n"
            "Counter=99\n"
            "List0=\"Backup: C: --> D:, \"\n"
            "List1=\"Backup: C: --> E:, Daily\\Office\"\n"
            "\n"
            "[Options]\n"
            "ExcludeDirs=\"Debug;Release\"\n"
            "\n"
            "[Zip]\n"
            "CompressionLevel=-3\n");
  // A fresh store has nothing in memory from the writes above, so these values come from the file.
  SettingsStore again(path);
  EXPECT_EQ(again.GetProfileString("Backup", "List0"), "Backup: C: --> D:, ");
  EXPECT_EQ(again.GetProfileString("Backup", "List1"), "Backup: C: --> E:, Daily\\Office");
  EXPECT_EQ(again.GetProfileInt("Zip", "CompressionLevel", 6), -3);
  EXPECT_EQ(again.GetProfileString("Options", "ExcludeDirs"), "Debug;Release");
  EXPECT_EQ(again.GetProfileString("Options", "Missing", "dflt"), "dflt");
  EXPECT_FALSE(again.Damaged());
  // A new file and its folders are the user's alone.
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir / "cfg/Kelvane"), 0700u);
}

// Quotes are needed around a comma, a semicolon, a blank or tab at either end, and a value that
// itself starts and ends with quotes. Inner quotes are not escaped: "quoted" gets one more pair
// outside, and reading takes off just that pair. A quote in the middle or an equals sign needs
// nothing.
TEST(SettingsStore, QuotesExactlyWhatWouldNotReadBack) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"a;b", "\"a;b\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"\ttab", "\"\ttab\""},
      {"\"quoted\"", "\"\"quoted\"\""},
      {"in\"side", "in\"side"},
      {"C:\\Temp Dir", "C:\\Temp Dir"},
      {"=x=", "=x="},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteSettingsText(c.value), c.written) << c.value;
    // The same file serves all cases, so each write replaces the V left by the case before.
    SettingsStore store(dir / "s.conf");
    ASSERT_TRUE(store.WriteProfileString("S", "V", c.value));
    SettingsStore reader(dir / "s.conf");
    EXPECT_EQ(reader.GetProfileString("S", "V", "?"), c.value) << c.written;
  }
}

// Section and value names match without regard to case, blanks around a name or an unquoted value
// are ignored, and comments, blank lines and untouched lines keep their place. "  maxcounter = 7 "
// therefore answers to MaxCounter with 7, and is written back with its blanks.
TEST(SettingsStore, ReadsHandEditedFilesAndKeepsTheirLayout) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  WriteFile(path,
            "; my backup settings\r\n"
            "[backup]\r\n"
            "  maxcounter = 7 \r\n"
            "Counter=\"12\"\r\n"
            "List0 = Backup: C: --> D:, Old,Files\r\n"
            "\n"
            "# zip\n"
            "[Zip]\n"
            "Mode=5\n"
            "Level=six\n");
  SettingsStore store(path);
  EXPECT_FALSE(store.Damaged());
  EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 7);
  EXPECT_EQ(store.GetProfileInt("BACKUP", "Counter", 0), 12);
  EXPECT_EQ(store.GetProfileString("Backup", "List0"), "Backup: C: --> D:, Old,Files");
  EXPECT_EQ(store.GetProfileInt("Zip", "Mode", 0), 5);
  EXPECT_EQ(store.GetProfileInt("Zip", "Level", 6), 6);  // not a number: the default
  // An existing name is changed in its own line, while List1 below is a new one and goes after the
  // last setting of [backup], ahead of the blank line. Saving also turns the CRLF line ends into
  // plain LF.
  ASSERT_TRUE(store.WriteProfileInt("Zip", "Mode", 1));
  ASSERT_TRUE(store.WriteProfileString("Backup", "List1", "x"));
  EXPECT_EQ(ReadFile(path),
            "; my backup settings\n"
            "[backup]\n"
            "  maxcounter = 7 \n"
            "Counter=\"12\"\n"
            "List0 = Backup: C: --> D:, Old,Files\n"
            "List1=x\n"
            "\n"
            "# zip\n"
            "[Zip]\n"
            "Mode=1\n"
            "Level=six\n");
}

// Editors that save UTF-8 with a byte order mark (Notepad does) must not turn the settings
// into defaults, whose unattended run would back up the drives it finds instead of the jobs.
TEST(SettingsStore, AByteOrderMarkBeforeTheFirstLineIsNoDamage) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  // The three bytes in front are the UTF-8 byte order mark. The save further down writes the file
  // without it.
  WriteFile(path, "\xEF\xBB\xBF[Backup]\r\nList0=\"Backup: C: --> E:, \"\r\n");
  SettingsStore store(path);
  EXPECT_FALSE(store.Damaged());
  EXPECT_EQ(store.GetProfileString("Backup", "List0"), "Backup: C: --> E:, ");
  ASSERT_TRUE(store.WriteProfileInt("Backup", "Counter", 3));
  EXPECT_EQ(ReadFile(path), "[Backup]\nList0=\"Backup: C: --> E:, \"\nCounter=3\n");
  EXPECT_FALSE(Exists(path + ".bad"));
}

TEST(SettingsStore, IntegersThatDoNotFitReadAsTheDefault) {
  TempDir dir;
  SettingsStore store(dir / "s.conf");
  // The whole text must be a number that fits an int: "12abc" does not read as 12, "1.5" not as 1,
  // and 99999999999 is beyond 32 bits. A sign must touch its digits, so "- 3" fails where "+8"
  // below is accepted.
  for (const char* bad : {"", "abc", "12abc", "99999999999", "1.5", "- 3"}) {
    ASSERT_TRUE(store.WriteProfileString("S", "N", bad));
    EXPECT_EQ(store.GetProfileInt("S", "N", 42), 42) << bad;
  }
  ASSERT_TRUE(store.WriteProfileString("S", "N", "+8"));
  EXPECT_EQ(store.GetProfileInt("S", "N", 42), 8);
  EXPECT_EQ(store.GetProfileInt("S", "Missing", 42), 42);
}

TEST(SettingsStore, DamagedFileReadsAsDefaultsAndIsKeptAsBad) {
  // The explicit length in the third text is what gets a zero byte into the string. Its two lines
  // take 9 + 13 = 22 bytes, so 23 takes in one NUL; built from the bare literal, the string would
  // end before it and be a sound file.
  const std::string damaged[] = {
      "[Backup]\nMaxCounter=5\nthis line is no setting\n",
      "MaxCounter=5\n[Backup]\n",  // a value outside any section
      std::string("[Backup]\nMaxCounter=5\n\0\0\0", 23),
      "[Backup\nMaxCounter=5\n",
  };
  for (const std::string& text : damaged) {
    TempDir dir;
    std::string path = dir / "VeltBack.conf";
    WriteFile(path, text);
    SettingsStore store(path);
    EXPECT_TRUE(store.Damaged());
    // One bad line discards the whole file: MaxCounter=5 stands on a line that is fine in itself,
    // yet the default is returned.
    EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 100);
    EXPECT_FALSE(Exists(path + ".bad"));  // reading alone changes nothing
    // The first write moves the damaged file to ".bad" and starts an empty one, so the new file
    // holds Counter alone and the store no longer counts as damaged.
    ASSERT_TRUE(store.WriteProfileInt("Backup", "Counter", 3));
    EXPECT_EQ(ReadFile(path + ".bad"), text);
    EXPECT_EQ(ReadFile(path), "[Backup]\nCounter=3\n");
    EXPECT_FALSE(store.Damaged());
    // Later writes leave the kept copy alone.
    WriteFile(path + ".bad", "kept");
    ASSERT_TRUE(store.WriteProfileInt("Backup", "Counter", 2));
    EXPECT_EQ(ReadFile(path + ".bad"), "kept");
  }
}

// Only a regular file is settings. Whatever else the path names, itself or through a link, is
// refused: never opened where that could block, never renamed to ".bad", replaced or locked
// beside (a root run once replaced /dev/zero this way).
TEST(SettingsStore, APathThatNamesNoRegularFileIsRefusedAndLeftAlone) {
  // Each make function creates the odd object at the path and returns false if the system refuses.
  // The lambdas capture nothing, as they must to convert to plain function pointers, so the path
  // and folder come in as arguments.
  struct Case {
    const char* what;
    bool (*make)(const std::string& path, const std::string& dir);
  };
  const Case cases[] = {
      {"folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700) == 0; }},
      {"FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"device", [](const std::string& p, const std::string&) {
         return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // a null device of its own
       }},
      {"link to a device", [](const std::string& p, const std::string& dir) {
         return mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                symlink((dir + "/null").c_str(), p.c_str()) == 0;
       }},
      {"link to a folder", [](const std::string& p, const std::string& dir) {
         return mkdir((dir + "/sub").c_str(), 0700) == 0 && symlink((dir + "/sub").c_str(), p.c_str()) == 0;
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = dir / "cfg", path = folder + "/VeltBack.conf";
    MakeDirs(folder);
    if (!c.make(path, dir.path())) {
      // Only a lack of privilege excuses a skipped case; another error fails the test. errno is
      // checked straight after the failed make, before a further call can change it.
      EXPECT_EQ(errno, EPERM) << c.what;
      std::printf("skipped the %s: only root makes device nodes\n", c.what);
      continue;
    }
    // lstat describes the path itself and stat what it leads to. Comparing inode and mode of both
    // afterwards shows a replaced link as well as a replaced target.
    struct stat before, beforeTarget;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    ASSERT_EQ(stat(path.c_str(), &beforeTarget), 0);
    SettingsStore store(path);
    EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 100) << c.what;
    EXPECT_EQ(store.Refusal(), "is not a regular file") << c.what;
    EXPECT_FALSE(store.WriteProfileString("Options", "ExcludeDirs", "Tmp")) << c.what;
    EXPECT_EQ(store.LastError(), "it is not a regular file") << c.what;
    // The same refusal has to hold for a batch, where the outcome is reported by EndBatch.
    store.BeginBatch();
    store.WriteProfileInt("Backup", "Counter", 3);
    EXPECT_FALSE(store.EndBatch()) << c.what;
    struct stat after, afterTarget;
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.what;
    ASSERT_EQ(stat(path.c_str(), &afterTarget), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(afterTarget.st_ino, beforeTarget.st_ino) << c.what;
    EXPECT_EQ(afterTarget.st_mode, beforeTarget.st_mode) << c.what;
    // Nothing beside it: no ".bad", no temporary file.
    std::vector<std::string> names;
    // The path sits in a folder of its own, apart from the link targets, so that anything else
    // found here was left by the store.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"VeltBack.conf"}) << c.what;
    EXPECT_FALSE(Exists(dir / "null.bad")) << c.what;
  }
}

// A damaged file behind a link: the link is what is kept as ".bad" (its target, a person's
// dotfile, is neither moved nor overwritten), and the new settings take the link's place.
TEST(SettingsStore, ADamagedFileBehindALinkIsKeptByKeepingTheLink) {
  TempDir dir;
  const std::string dotfile = dir / "dotfiles/veltback.conf", path = dir / "cfg/VeltBack.conf";
  MakeDirs(dir / "dotfiles");
  MakeDirs(dir / "cfg");
  WriteFile(dotfile, "[Backup]\nnot a setting\n");
  ASSERT_EQ(symlink(dotfile.c_str(), path.c_str()), 0);
  SettingsStore store(path);
  EXPECT_TRUE(store.Damaged());
  ASSERT_TRUE(store.WriteProfileInt("Backup", "Counter", 3));
  EXPECT_EQ(ReadFile(dotfile), "[Backup]\nnot a setting\n");
  EXPECT_FALSE(Exists(dotfile + ".bad"));
  char target[4096] = {};
  // readlink adds no terminator; the zero-filled buffer and the size less one supply it.
  ASSERT_GT(readlink((path + ".bad").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), dotfile);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(path), "[Backup]\nCounter=3\n");
  // A sound file behind a link stays behind it: the link's target is replaced.
  ASSERT_EQ(unlink(path.c_str()), 0);
  WriteFile(dotfile, "[Backup]\nMaxCounter=9\n");
  ASSERT_EQ(symlink(dotfile.c_str(), path.c_str()), 0);
  SettingsStore again(path);
  ASSERT_TRUE(again.WriteProfileInt("Backup", "Counter", 4));
  // lstat, because stat would follow the link and could not tell whether it is still one.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dotfile), "[Backup]\nMaxCounter=9\nCounter=4\n");
}

// One failed read while saving (a file locked away, an I/O error) must not turn the settings into
// defaults: the save changes nothing, says why, and the store keeps the values it read.
TEST(SettingsStore, ASaveThatCannotReadTheFileChangesNothing) {
  const std::string text =
      "; mine\n[Backup]\nMaxCounter=7\nList0=\"Backup: C: --> D:, \"\n\n[Drives]\nE=mount:/mnt/e\n";
  // A file locked away: its owner takes the read permission away between load and save. Root
  // reads it anyway, so that part runs as another user in a child process.
  {
    TempDir dir;
    const std::string folder = dir / "cfg", path = folder + "/VeltBack.conf";
    MakeDirs(folder);
    WriteFile(path, text);
    const uid_t nobody = 65534;
    // As root, the folder and file are handed to the user the child will become, since only the
    // owner may change the mode, and the temporary folder is opened so that this user can reach
    // them.
    if (getuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
      ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first: once the user ID is given up, the process may no longer change its
      // group.
      if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
      // From here each failed check leaves with its own exit code, because a test expectation that
      // fails in the child would not be counted in the parent. Zero means that all of them held.
      SettingsStore store(path);
      if (store.GetProfileInt("Backup", "MaxCounter", 100) != 7) _exit(11);
      if (chmod(path.c_str(), 0) != 0) _exit(12);
      // Two changes in one batch, so that a single failed read has to hold back both.
      store.BeginBatch();
      store.WriteProfileInt("Backup", "MaxCounter", 8);
      store.WriteProfileString("Zip", "Mode", "1");
      if (store.EndBatch()) _exit(13);
      if (store.LastError() != "it cannot be read (Permission denied)") _exit(14);
      // A single write outside a batch must fail in the same way.
      if (store.WriteProfileInt("Backup", "Counter", 5)) _exit(15);
      // What the store read stays what it reads.
      if (store.GetProfileString("Drives", "E") != "mount:/mnt/e") _exit(16);
      if (store.Refusal() != "cannot be read (Permission denied)") _exit(18);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child left the file with mode 0, which would also stop the parent from reading it when
    // the test does not run as root.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_FALSE(Exists(path + ".bad"));
  }
  // An I/O error: the path turns into a link to a file whose every read fails.
  {
    TempDir dir;
    const std::string real = dir / "real.conf", path = dir / "VeltBack.conf";
    WriteFile(real, text);
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    SettingsStore store(path);
    EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 7);
    ASSERT_EQ(unlink(path.c_str()), 0);
    // This file counts as a regular one and can be opened, but a read at offset 0 fails with EIO
    // because nothing is mapped at that address. The failure therefore comes from the read and not
    // from the file type check.
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    EXPECT_FALSE(store.WriteProfileInt("Backup", "MaxCounter", 8));
    EXPECT_EQ(store.LastError(), "it cannot be read (Input/output error)");
    // The refused 8 must not stay in memory either: the store goes back to the 7 it had read.
    EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 7);
    EXPECT_EQ(store.GetProfileString("Drives", "E"), "mount:/mnt/e");
    // Once the file reads again, so does the store, and writes go through.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    // No new store is needed: the same object notices that the file reads again and drops the
    // refusal.
    EXPECT_EQ(store.Refusal(), "");
    ASSERT_TRUE(store.WriteProfileInt("Backup", "Counter", 5));
    SettingsStore again(path);
    EXPECT_EQ(again.GetProfileInt("Backup", "MaxCounter", 100), 7);
    EXPECT_EQ(again.GetProfileString("Drives", "E"), "mount:/mnt/e");
    EXPECT_EQ(again.GetProfileInt("Backup", "Counter", 0), 5);
  }
}

TEST(SettingsStore, ReplacedFileIsAlways0600) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  WriteFile(path, "[Zip]\nMode=0\n");
  // A mode wider than 0600 is set first, to show that the replacement does not inherit it.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  SettingsStore store(path);
  ASSERT_TRUE(store.WriteProfileInt("Zip", "Mode", 1));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), "[Zip]\nMode=1\n");
  // No temporary file is left beside it.
  int entries = 0;
  // The one entry allowed is the settings file, so a leftover lock file would fail the test as
  // well.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(SettingsStore, StoresOnOneFileKeepEachOthersValues) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  // Both stores are made before the file exists, so neither can know the other's value from
  // loading. The write through a must add to what b saved, and each must then read the other's
  // value.
  SettingsStore a(path), b(path);
  EXPECT_EQ(a.GetProfileString("Drives", "D"), "");
  ASSERT_TRUE(b.WriteProfileString("Drives", "D", "mount:/mnt/x:fixed"));
  ASSERT_TRUE(a.WriteProfileInt("Backup", "Counter", 5));
  EXPECT_EQ(a.GetProfileString("Drives", "D"), "mount:/mnt/x:fixed");
  EXPECT_EQ(b.GetProfileInt("Backup", "Counter", 0), 5);
}

// Several programs saving at once (a scheduled run's counter, the options sheet's Apply): each
// rereads, changes and replaces the file, and none of them may undo another's write.
TEST(SettingsStore, ProcessesWritingAtOnceLoseNoValue) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  // Each writer has its own section, W0 to W5, with names V0 to V14, which makes 90 values. As no
  // two processes write the same name, a missing value can only mean that one save overwrote
  // another.
  constexpr int kWriters = 6, kValues = 15;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Made after the fork, so that each process has a store of its own and shares nothing but
      // the file.
      SettingsStore store(path);
      bool ok = true;
      // The write stands to the left of the && so that it still runs after an earlier one has
      // failed.
      for (int v = 0; v < kValues; ++v)
        ok = store.WriteProfileInt("W" + std::to_string(w), "V" + std::to_string(v), v) && ok;
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsStore store(path);
  int missing = 0;
  // The default of -1 equals none of the stored numbers 0 to 14, so an absent value is counted as
  // missing, even for V0.
  for (int w = 0; w < kWriters; ++w)
    for (int v = 0; v < kValues; ++v)
      missing += store.GetProfileInt("W" + std::to_string(w), "V" + std::to_string(v), -1) != v;
  EXPECT_EQ(missing, 0) << ReadFile(path);
}

TEST(SettingsStore, BatchWritesOnceAtTheEnd) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  SettingsStore store(path);
  {
    // The batch ends with this scope, when its destructor saves; the file is therefore compared
    // after the closing brace.
    SettingsBatch batch(store);
    store.WriteProfileInt("Backup", "MaxCounter", 10);
    store.WriteProfileString("Backup", "List0", "a");
    EXPECT_EQ(store.GetProfileString("Backup", "List0"), "a");  // seen at once in memory
    EXPECT_FALSE(Exists(path));
    // Another writer meanwhile: both end up stored.
    SettingsStore other(path);
    // This store is in no batch and writes at once, which creates the file. The batch is merged
    // into it later, so [Drives] stands before [Backup] in the result.
    other.WriteProfileString("Drives", "E", "mount:/srv/e:fixed");
    EXPECT_EQ(store.GetProfileString("Backup", "List0"), "a");
  }
  EXPECT_EQ(ReadFile(path), "[Drives]\nE=mount:/srv/e:fixed\n\n[Backup]\nMaxCounter=10\nList0=a\n");
}

TEST(SettingsStore, RefusesWhatALineCannotHold) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  SettingsStore store(path);
  // Each of these would change how the file reads back: a line break would split the value, "="
  // would end the name early, "]" would close the section header, and an empty name could not be
  // looked up. They are refused before a file is created.
  EXPECT_FALSE(store.WriteProfileString("Zip", "TmpPath", "a\nb"));
  EXPECT_FALSE(store.WriteProfileString("Zip", "a=b", "x"));
  EXPECT_FALSE(store.WriteProfileString("Z]p", "a", "x"));
  EXPECT_FALSE(store.WriteProfileString("Zip", "", "x"));
  EXPECT_FALSE(Exists(path));
}

TEST(SettingsStore, FailedWriteIsReportedAndChangesNothing) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  // The parent "file" is a regular file, so making a folder there fails even for root.
  SettingsStore store(dir / "file/VeltBack.conf");  // its folder cannot be made
  EXPECT_FALSE(store.WriteProfileInt("Backup", "Counter", 3));
  // The value that could not be saved is not kept in memory, so the getter returns the default.
  EXPECT_EQ(store.GetProfileInt("Backup", "Counter", 100), 100);
}

TEST(SettingsStore, DeletesValuesAndKeepsALinkedFileLinked) {
  TempDir dir;
  std::string real = dir / "dotfiles/veltback.conf";
  std::string link = dir / "VeltBack.conf";
  vbtest::MakeDirs(dir / "dotfiles");
  WriteFile(real, "[Drives]\nM=/data\nN=/other\n");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  SettingsStore store(link);
  // Deleting ignores case as the getters do, and deleting a name that is not there counts as
  // success.
  ASSERT_TRUE(store.DeleteValue("drives", "m"));
  ASSERT_TRUE(store.DeleteValue("Drives", "absent"));
  EXPECT_EQ(ReadFile(real), "[Drives]\nN=/other\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The section comes back as pairs with the name first; N alone is left after M was deleted.
  auto section = store.GetSection("Drives");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].first, "N");
}

TEST(SettingsStore, FileLocationFollowsTheEnvironment) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_CONFIG", "/tmp/x/test.conf");
  EXPECT_EQ(SettingsFilePath(), "/tmp/x/test.conf");
  // HOME is set as well, to show that an absolute XDG_CONFIG_HOME wins over it.
  env.Unset("VELTBACK_CONFIG").Set("XDG_CONFIG_HOME", "/cfg").Set("HOME", "/home/u");
  EXPECT_EQ(SettingsFilePath(), "/cfg/Kelvane/VeltBack.conf");
  env.Set("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/Kelvane/VeltBack.conf");
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/Kelvane/VeltBack.conf");
}

}  // namespace
}  // namespace vb
