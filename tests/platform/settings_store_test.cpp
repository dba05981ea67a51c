#include "platform/settings_store.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::Exists;
using vbtest::ReadFile;
using vbtest::TempDir;
using vbtest::WriteFile;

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
    SettingsStore store(dir / "s.conf");
    ASSERT_TRUE(store.WriteProfileString("S", "V", c.value));
    SettingsStore reader(dir / "s.conf");
    EXPECT_EQ(reader.GetProfileString("S", "V", "?"), c.value) << c.written;
  }
}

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
  for (const char* bad : {"", "abc", "12abc", "99999999999", "1.5", "- 3"}) {
    ASSERT_TRUE(store.WriteProfileString("S", "N", bad));
    EXPECT_EQ(store.GetProfileInt("S", "N", 42), 42) << bad;
  }
  ASSERT_TRUE(store.WriteProfileString("S", "N", "+8"));
  EXPECT_EQ(store.GetProfileInt("S", "N", 42), 8);
  EXPECT_EQ(store.GetProfileInt("S", "Missing", 42), 42);
}

TEST(SettingsStore, DamagedFileReadsAsDefaultsAndIsKeptAsBad) {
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
    EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 100);
    EXPECT_FALSE(Exists(path + ".bad"));  // reading alone changes nothing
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

TEST(SettingsStore, UnreadableFileIsKeptAsBad) {
  // A folder where the file should be cannot be read as settings.
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  WriteFile(path + "/inside", "data");
  SettingsStore store(path);
  EXPECT_TRUE(store.Damaged());
  EXPECT_EQ(store.GetProfileString("Options", "ExcludeDirs", "dflt"), "dflt");
  ASSERT_TRUE(store.WriteProfileString("Options", "ExcludeDirs", "Tmp"));
  EXPECT_EQ(ReadFile(path + ".bad/inside"), "data");
  EXPECT_EQ(ReadFile(path), "[Options]\nExcludeDirs=Tmp\n");
}

TEST(SettingsStore, AFifoAtThePathDoesNotBlock) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  SettingsStore store(path);
  EXPECT_EQ(store.GetProfileInt("Backup", "MaxCounter", 100), 100);
  EXPECT_TRUE(store.Damaged());
}

TEST(SettingsStore, ReplacedFileIsAlways0600) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  WriteFile(path, "[Zip]\nMode=0\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  SettingsStore store(path);
  ASSERT_TRUE(store.WriteProfileInt("Zip", "Mode", 1));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), "[Zip]\nMode=1\n");
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(SettingsStore, StoresOnOneFileKeepEachOthersValues) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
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
  constexpr int kWriters = 6, kValues = 15;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SettingsStore store(path);
      bool ok = true;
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
    SettingsBatch batch(store);
    store.WriteProfileInt("Backup", "MaxCounter", 10);
    store.WriteProfileString("Backup", "List0", "a");
    EXPECT_EQ(store.GetProfileString("Backup", "List0"), "a");  // seen at once in memory
    EXPECT_FALSE(Exists(path));
    // Another writer meanwhile: both end up stored.
    SettingsStore other(path);
    other.WriteProfileString("Drives", "E", "mount:/srv/e:fixed");
    EXPECT_EQ(store.GetProfileString("Backup", "List0"), "a");
  }
  EXPECT_EQ(ReadFile(path), "[Drives]\nE=mount:/srv/e:fixed\n\n[Backup]\nMaxCounter=10\nList0=a\n");
}

TEST(SettingsStore, RefusesWhatALineCannotHold) {
  TempDir dir;
  std::string path = dir / "VeltBack.conf";
  SettingsStore store(path);
  EXPECT_FALSE(store.WriteProfileString("Zip", "TmpPath", "a\nb"));
  EXPECT_FALSE(store.WriteProfileString("Zip", "a=b", "x"));
  EXPECT_FALSE(store.WriteProfileString("Z]p", "a", "x"));
  EXPECT_FALSE(store.WriteProfileString("Zip", "", "x"));
  EXPECT_FALSE(Exists(path));
}

TEST(SettingsStore, FailedWriteIsReportedAndChangesNothing) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  SettingsStore store(dir / "file/VeltBack.conf");  // its folder cannot be made
  EXPECT_FALSE(store.WriteProfileInt("Backup", "Counter", 3));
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
  ASSERT_TRUE(store.DeleteValue("drives", "m"));
  ASSERT_TRUE(store.DeleteValue("Drives", "absent"));
  EXPECT_EQ(ReadFile(real), "[Drives]\nN=/other\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  auto section = store.GetSection("Drives");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].first, "N");
}

TEST(SettingsStore, FileLocationFollowsTheEnvironment) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_CONFIG", "/tmp/x/test.conf");
  EXPECT_EQ(SettingsFilePath(), "/tmp/x/test.conf");
  env.Unset("VELTBACK_CONFIG").Set("XDG_CONFIG_HOME", "/cfg").Set("HOME", "/home/u");
  EXPECT_EQ(SettingsFilePath(), "/cfg/Kelvane/VeltBack.conf");
  env.Set("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/Kelvane/VeltBack.conf");
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsFilePath(), "/home/u/.config/Kelvane/VeltBack.conf");
}

}  // namespace
}  // namespace vb
