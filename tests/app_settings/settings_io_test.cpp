/*
 * Exercises loading, changing and saving the settings through a real file in a temporary folder.
 * LoadSettings fills m_jobList from the numbered List entries and moves the counter on in memory.
 * SaveSettings stores the lines of m_jobListBox and sets m_jobList to the selected ones, so a test
 * fills the list box after loading and before saving. A save leaves the stored counter giving the
 * same run again; WriteCounter is what moves it on.
 */
#include "app/settings_io.h"

#include <gtest/gtest.h>

#include "app/start_command.h"
#include "platform/settings_store.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::ReadFile;
using vbtest::WriteFile;
using Lines = std::vector<std::string>;

// Each test gets its own folder, so no settings file exists until the test writes or saves one.
class Settings : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "VeltBack.conf"; }
  // Opens a new store on each call, as a new start would, so a second Load sees what really
  // reached the file.
  BackupSettings Load() {
    SettingsStore store(Path());
    BackupSettings s;
    s.backup.m_strCounter = "garbage";  // everything is read, nothing kept from before
    s.backup.m_jobList = {"stale"};
    LoadSettings(store, s);
    return s;
  }
  vbtest::TempDir dir_;
};

TEST_F(Settings, FirstStartGivesTheDefaults) {
  BackupSettings s = Load();
  EXPECT_EQ(s.advanced.m_strExcludeDirs, "Debug;Release;Recycled;Tmp");
  EXPECT_EQ(s.advanced.m_strExcludeFiles, "");
  EXPECT_EQ(s.advanced.m_strIncludeFiles, "");
  EXPECT_EQ(s.backup.m_nStartDelay, 20);
  EXPECT_EQ(s.backup.m_nMaxCounter, 100);
  EXPECT_FALSE(s.backup.m_bForceFull);
  // A missing Counter does not count as empty text, which the counter rule turns into 100; 99 is
  // what a stored 100 gives.
  EXPECT_EQ(s.backup.m_strCounter, "99");  // incremental
  EXPECT_TRUE(s.backup.m_jobList.empty());
  EXPECT_TRUE(s.flags.g_bClearArchiveAttr && s.flags.g_bCreateDirectoryList &&
              s.flags.g_bEnableToolTips);
  EXPECT_FALSE(s.zip.m_bCopyOnly || s.zip.m_bFreshen || s.zip.m_bHiddenSystem ||
               s.zip.m_bUseTmpPath);
  EXPECT_TRUE(s.zip.m_bUpdate);
  EXPECT_EQ(s.zip.m_nLevel, 6);
  EXPECT_EQ(s.zip.m_strTmpPath, "");
  EXPECT_FALSE(vbtest::Exists(Path()));  // loading writes nothing
}

// A stored positive number gives one less. Zero, a negative number, empty text or text that is no
// number starts again at max, so "0" with max 100 gives 100. Leading blanks, a plus sign and
// trailing letters do no harm: "  12x" gives 11. A number too large is held at 2147483647 and then
// lowered by one; it is not cut to max.
TEST(CounterRule, Cases) {
  struct Case {
    const char* stored;
    int max, counter;
  } cases[] = {
      {"100", 100, 99}, {"1", 100, 0},    // the run with counter 0 is full
      {"0", 100, 100},  {"", 100, 100},   {"abc", 365, 365}, {"  12x", 100, 11},
      {"-5", 100, 100}, {"+3", 100, 2},   {"0", 0, 0},       // MaxCounter 0: always full
      {"99999999999999", 10, 2147483646},
  };
  for (const Case& c : cases) EXPECT_EQ(AdvanceCounter(c.stored, c.max), c.counter) << c.stored;
}

TEST_F(Settings, ReadsEveryStoredValue) {
  WriteFile(Path(),
            "[Options]\nExcludeDirs=\"Debug;Tmp\"\nExcludeFiles=*.obj *.tmp\n"
            "IncludeFiles=\"*.c,*.h\"\n"
            "AutoStartDelay=5\nClearArchiveAttr=0\nCreateDirectoryList=0\nEnableToolTips=0\n"
            "[Backup]\nMaxCounter=7\nForceFullBakup=1\nCounter=1\n"
            "List0=\"Backup: C: --> D:, \"\nList1=\"Backup: C: --> D:, Old,Files\"\n"
            "[Zip]\nCopyFilesOnly=1\nMode=5\nStoreHiddenSysFiles=1\nUseTmpPath=1\n"
            "CompressionLevel=9\nTmpPath=\" /tmp/with blank \"\nThreads=3\n");
  BackupSettings s = Load();
  EXPECT_EQ(s.advanced.m_strExcludeDirs, "Debug;Tmp");
  EXPECT_EQ(s.advanced.m_strExcludeFiles, "*.obj *.tmp");
  EXPECT_EQ(s.advanced.m_strIncludeFiles, "*.c,*.h");
  EXPECT_EQ(s.backup.m_nStartDelay, 5);
  EXPECT_FALSE(s.flags.g_bClearArchiveAttr || s.flags.g_bCreateDirectoryList ||
               s.flags.g_bEnableToolTips);
  EXPECT_EQ(s.backup.m_nMaxCounter, 7);
  EXPECT_TRUE(s.backup.m_bForceFull);
  EXPECT_EQ(s.backup.m_strCounter, "0");
  // The quotes in the file are dropped, but the blank before the closing one belongs to the job
  // and stays.
  EXPECT_EQ(s.backup.m_jobList, (Lines{"Backup: C: --> D:, ", "Backup: C: --> D:, Old,Files"}));
  EXPECT_TRUE(s.zip.m_bCopyOnly && s.zip.m_bHiddenSystem && s.zip.m_bUseTmpPath);
  EXPECT_TRUE(s.zip.m_bFreshen);  // any Mode but 0
  EXPECT_FALSE(s.zip.m_bUpdate);
  EXPECT_EQ(s.zip.m_nLevel, 9);
  EXPECT_EQ(s.zip.m_strTmpPath, " /tmp/with blank ");
  EXPECT_EQ(s.zip.m_nThreads, 3);

  // Saved back: Mode becomes 1, the texts keep their blanks and separators.
  SettingsStore store(Path());
  // The List entries are written from the list box, not from m_jobList, so the loaded jobs must be
  // copied there to be stored again.
  s.backup.m_jobListBox = s.backup.m_jobList;
  ASSERT_TRUE(SaveSettings(store, s));
  EXPECT_EQ(store.GetProfileInt("Zip", "Mode", -1), 1);
  BackupSettings again = Load();
  EXPECT_EQ(again.zip.m_strTmpPath, " /tmp/with blank ");
  EXPECT_EQ(again.zip.m_nThreads, 3);
  EXPECT_EQ(again.advanced.m_strIncludeFiles, "*.c,*.h");
  // The counter is saved so that it gives this run again: it moves on only after a completed
  // run (WriteCounter).
  EXPECT_EQ(again.backup.m_strCounter, "0");
}

TEST_F(Settings, UnusableValuesReadAsDefaults) {
  // Two values are no numbers, 42 is no usable level and -2 is no usable thread count; each one
  // falls back to its own default.
  WriteFile(Path(), "[Backup]\nMaxCounter=many\n[Zip]\nCompressionLevel=42\nMode=x\nThreads=-2\n");
  BackupSettings s = Load();
  EXPECT_EQ(s.backup.m_nMaxCounter, 100);
  EXPECT_EQ(s.zip.m_nLevel, 6);
  EXPECT_EQ(s.zip.m_nThreads, 0);
  EXPECT_TRUE(s.zip.m_bUpdate);
}

TEST_F(Settings, SaveWritesEveryValueAndTheWholeListBox) {
  BackupSettings s = Load();
  s.backup.m_jobListBox = {"Backup: C: --> D:, ", "Backup: D: --> C:, Daily\\Office",
                           "Backup: C: --> E:, "};
  // The flags go by position in m_jobListBox: the first line is stored but does not run.
  s.backup.m_jobSelected = {false, true, true};
  SettingsStore store(Path());
  ASSERT_TRUE(SaveSettings(store, s));
  // SaveSettings changes the settings it is given: m_jobList now holds the two selected lines, in
  // list box order.
  EXPECT_EQ(s.backup.m_jobList, (Lines{"Backup: D: --> C:, Daily\\Office", "Backup: C: --> E:, "}));
  // Comparing the whole text pins the order of sections and keys, and that empty values are
  // written too.
  EXPECT_EQ(ReadFile(Path()),
            "[Options]\n"
            "AutoStartDelay=20\n"
            "ExcludeDirs=\"Debug;Release;Recycled;Tmp\"\n"
            "ExcludeFiles=\n"
            "IncludeFiles=\n"
            "EnableToolTips=1\n"
            "ClearArchiveAttr=1\n"
            "CreateDirectoryList=1\n"
            "\n"
            "[Backup]\n"
            "MaxCounter=100\n"
            "ForceFullBakup=0\n"
            "Counter=100\n"  // the loaded 99, stored so that it gives 99 again
            "List0=\"Backup: C: --> D:, \"\n"
            "List1=\"Backup: D: --> C:, Daily\\Office\"\n"
            "List2=\"Backup: C: --> E:, \"\n"
            "\n"
            "[Zip]\n"
            "CopyFilesOnly=0\n"
            "Mode=0\n"
            "StoreHiddenSysFiles=0\n"
            "UseTmpPath=0\n"
            "CompressionLevel=6\n"
            "TmpPath=\n"
            "Threads=0\n"
            "VerifyArchives=0\n");
  // Every line comes back at the next start, selected or not.
  EXPECT_EQ(Load().backup.m_jobList, s.backup.m_jobListBox);
}

TEST_F(Settings, FewerJobsEmptyTheOldValues) {
  WriteFile(Path(), "[Backup]\nList0=a:b>c0\nList1=a:b>c1\nList2=a:b>c2\nList3=a:b>c3\n"
                    "List4=a:b>c4\nList5=a:b>c5\n");
  BackupSettings s = Load();
  ASSERT_EQ(s.backup.m_jobList.size(), 6u);
  s.backup.m_jobListBox = {"x0", "x1", "x2"};
  SettingsStore store(Path());
  ASSERT_TRUE(SaveSettings(store, s));
  // An absent key would give "missing", so the empty text shows that List3 to List5 are still
  // there but blanked. Left as they were, they would follow x2 as jobs at the next load.
  for (int i = 3; i <= 5; ++i)
    EXPECT_EQ(store.GetProfileString("Backup", "List" + std::to_string(i), "missing"), "");
  EXPECT_EQ(Load().backup.m_jobList, (Lines{"x0", "x1", "x2"}));
}

TEST_F(Settings, AGapEndsTheList) {
  WriteFile(Path(), "[Backup]\nList0=j0\nList1=j1\nList2=\nList3=j3\n");
  BackupSettings s = Load();
  EXPECT_EQ(s.backup.m_jobList, (Lines{"j0", "j1"}));
  // Saving never reaches List3: it stays stored but unread.
  s.backup.m_jobListBox = {"k0"};
  SettingsStore store(Path());
  // Stores k0 as List0 and blanks List1. List2 is already empty, and the clearing ends there.
  ASSERT_TRUE(SaveSettings(store, s));
  EXPECT_EQ(store.GetProfileString("Backup", "List1"), "");
  EXPECT_EQ(store.GetProfileString("Backup", "List3"), "j3");
  // The blanked List1 now ends the list, which keeps j3 from coming back as a job.
  EXPECT_EQ(Load().backup.m_jobList, (Lines{"k0"}));
}

TEST_F(Settings, AtMostFiftySelectedJobsRun) {
  BackupSettings s = Load();
  for (int i = 0; i < 60; ++i)
    s.backup.m_jobListBox.push_back("Backup: C: --> D:, " + std::to_string(i));
  s.backup.m_jobSelected.assign(60, true);
  SettingsStore store(Path());
  ASSERT_TRUE(SaveSettings(store, s));
  // The limit applies to the jobs of the run, not to the stored lines: the first fifty selected
  // are taken, numbers 0 to 49.
  ASSERT_EQ(s.backup.m_jobList.size(), 50u);
  EXPECT_EQ(s.backup.m_jobList.back(), "Backup: C: --> D:, 49");
  EXPECT_EQ(Load().backup.m_jobList.size(), 60u);  // all lines are stored
  // No line selected: a run with no jobs.
  s.backup.m_jobSelected.assign(60, false);
  // Rebuilds m_jobList from the flags without saving, replacing the fifty jobs left by the save
  // above.
  CollectSelectedJobs(s.backup);
  EXPECT_TRUE(s.backup.m_jobList.empty());
}

TEST_F(Settings, CounterWriteAfterARunWritesOnlyTheCounter) {
  WriteFile(Path(), "[Backup]\nCounter=5\nMaxCounter=9\n");
  BackupSettings s = Load();
  EXPECT_EQ(s.backup.m_strCounter, "4");
  SettingsStore store(Path());
  // Stores the counter in memory as it stands: 5 was loaded as 4, 4 is written, and the next load
  // gives 3. SaveSettings would store 5 and so repeat the run with 4.
  ASSERT_TRUE(WriteCounter(store, s));
  EXPECT_EQ(ReadFile(Path()), "[Backup]\nCounter=4\nMaxCounter=9\n");
}

TEST_F(Settings, DamagedFileReadsAsDefaultsAndSurvivesTheSave) {
  WriteFile(Path(), "[Backup]\nCounter=1\nnot a setting\n");
  BackupSettings s = Load();
  // Counter=1 is a well-formed line and would give 0. The default 99 shows that one bad line makes
  // the whole file count as unreadable.
  EXPECT_EQ(s.backup.m_strCounter, "99");
  SettingsStore store(Path());
  ASSERT_TRUE(SaveSettings(store, s));
  // The save writes a new file, so the damaged text is kept beside it, unchanged, under the .bad
  // name.
  EXPECT_EQ(ReadFile(Path() + ".bad"), "[Backup]\nCounter=1\nnot a setting\n");
}

TEST_F(Settings, EmptyJobListIsBuiltFromTheDrives) {
  vbtest::ScopedEnv env;
  env.Set("VELTBACK_DRIVES", "C=/proc:fixed;D=" + dir_.path() + ":removable");
  BackupSettings s = Load();
  // True means the list was built from the drives, here one line for each drive with the other as
  // its target. The lines start unselected, so none runs until it is chosen.
  EXPECT_TRUE(FillJobListBox(s.backup));
  EXPECT_EQ(s.backup.m_jobListBox, (Lines{"Backup: C: --> D:, ", "Backup: D: --> C:, "}));
  EXPECT_EQ(s.backup.m_jobSelected, (std::vector<bool>{false, false}));
  // Stored jobs are shown as they are.
  s.backup.m_jobList = {"Backup: C: --> E:, "};
  // False means stored jobs were used. They replace the two built lines, and E: is accepted
  // although it is not among the drives set above.
  EXPECT_FALSE(FillJobListBox(s.backup));
  EXPECT_EQ(s.backup.m_jobListBox, s.backup.m_jobList);
}

}  // namespace
}  // namespace vb
