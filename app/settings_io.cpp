/*
 * Loads and saves the settings and carries the run counter from one run to the next. LoadSettings
 * steps the counter down in memory only. SaveSettings stores it one higher, so the next load
 * arrives at the same number; WriteCounter stores it as it is, so the next load moves on. Jobs
 * pass through the job list box: FillJobListBox fills it from the loaded ones, and SaveSettings
 * stores all its lines.
 */
#include "app/settings_io.h"

#include <cctype>
#include <climits>

#include "app/start_command.h"
#include "engine/scan_drives.h"
#include "platform/settings_store.h"

namespace vb {
namespace {

constexpr const char* kOptions = "Options";
constexpr const char* kBackup = "Backup";
constexpr const char* kZip = "Zip";

std::string ListName(size_t i) { return "List" + std::to_string(i); }

// Any number but 0 counts as true, so a stored 2 or -1 does too.
bool GetFlag(SettingsStore& store, const char* section, const char* name, bool def) {
  return store.GetProfileInt(section, name, def ? 1 : 0) != 0;
}

}  // namespace

// With a maxCounter of 100, "5" gives 4, "1" gives 0, and "0" or an empty text gives -1, which
// starts again at 100.
int AdvanceCounter(const std::string& stored, int maxCounter) {
  size_t i = 0;
  while (i < stored.size() && std::isspace(static_cast<unsigned char>(stored[i]))) ++i;
  bool negative = false;
  if (i < stored.size() && (stored[i] == '+' || stored[i] == '-')) negative = stored[i++] == '-';
  long long v = 0;
  for (; i < stored.size() && stored[i] >= '0' && stored[i] <= '9'; ++i) {
    // v is held to INT_MAX after each digit, so this product stays far inside a long long however
    // many digits follow.
    v = v * 10 + (stored[i] - '0');
    if (v > INT_MAX) v = INT_MAX;  // a number too long for an int stays the largest one
  }
  if (negative) v = -v;
  long long c = v - 1;
  return c >= 0 ? static_cast<int>(c) : maxCounter;
}

// Undoes AdvanceCounter's step in advance: "7" is stored as "8", which the next load turns back
// into 7; "0" becomes "1", so a full run stays due.
std::string CounterToRepeat(const std::string& counter) {
  size_t i = 0;
  while (i < counter.size() && std::isspace(static_cast<unsigned char>(counter[i]))) ++i;
  if (i < counter.size() && counter[i] == '-') return counter;  // below 0 starts again anyway
  if (i < counter.size() && counter[i] == '+') ++i;
  long long v = 0;
  for (; i < counter.size() && counter[i] >= '0' && counter[i] <= '9'; ++i) {
    v = v * 10 + (counter[i] - '0');
    if (v > INT_MAX) v = INT_MAX;
  }
  return std::to_string(v + 1);
}

void LoadSettings(SettingsStore& store, BackupSettings& s) {
  // The fallbacks come from a freshly built BackupSettings, so a default changed there applies
  // here too; the one for Mode is the 0 written below.
  const BackupSettings defaults;
  AdvancedPageSettings& adv = s.advanced;
  adv.m_strExcludeDirs =
      store.GetProfileString(kOptions, "ExcludeDirs", defaults.advanced.m_strExcludeDirs);
  adv.m_strExcludeFiles =
      store.GetProfileString(kOptions, "ExcludeFiles", defaults.advanced.m_strExcludeFiles);
  adv.m_strIncludeFiles =
      store.GetProfileString(kOptions, "IncludeFiles", defaults.advanced.m_strIncludeFiles);
  s.backup.m_nStartDelay =
      store.GetProfileInt(kOptions, "AutoStartDelay", defaults.backup.m_nStartDelay);
  s.flags.g_bClearArchiveAttr =
      GetFlag(store, kOptions, "ClearArchiveAttr", defaults.flags.g_bClearArchiveAttr);
  s.flags.g_bCreateDirectoryList =
      GetFlag(store, kOptions, "CreateDirectoryList", defaults.flags.g_bCreateDirectoryList);
  s.flags.g_bEnableToolTips =
      GetFlag(store, kOptions, "EnableToolTips", defaults.flags.g_bEnableToolTips);

  BackupPageSettings& page = s.backup;
  // Read ahead of the counter, which may start again at this value within the same load.
  page.m_nMaxCounter = store.GetProfileInt(kBackup, "MaxCounter", defaults.backup.m_nMaxCounter);
  page.m_bForceFull = GetFlag(store, kBackup, "ForceFullBakup", defaults.backup.m_bForceFull);
  page.m_strCounter = std::to_string(AdvanceCounter(
      store.GetProfileString(kBackup, "Counter", defaults.backup.m_strCounter),
      page.m_nMaxCounter));

  page.m_jobList.clear();
  // A gap ends the list: with List0 and List1 filled and List2 empty, a filled List3 is not read.
  for (size_t i = 0;; ++i) {
    std::string job = store.GetProfileString(kBackup, ListName(i), "");
    if (job.empty()) break;
    page.m_jobList.push_back(job);
  }

  ZipPageSettings& zip = s.zip;
  zip.m_bCopyOnly = GetFlag(store, kZip, "CopyFilesOnly", defaults.zip.m_bCopyOnly);
  // Any Mode but 0 means freshen, and m_bFreshen is derived so that exactly one of the two is set.
  zip.m_bUpdate = store.GetProfileInt(kZip, "Mode", 0) == 0;
  zip.m_bFreshen = !zip.m_bUpdate;
  zip.m_bHiddenSystem = GetFlag(store, kZip, "StoreHiddenSysFiles", defaults.zip.m_bHiddenSystem);
  zip.m_bVerifyArchives = GetFlag(store, kZip, "VerifyArchives", defaults.zip.m_bVerifyArchives);
  zip.m_bUseTmpPath = GetFlag(store, kZip, "UseTmpPath", defaults.zip.m_bUseTmpPath);
  zip.m_nLevel = store.GetProfileInt(kZip, "CompressionLevel", defaults.zip.m_nLevel);
  // A level the engine has no option for reads as the default.
  if (zip.m_nLevel < 0 || zip.m_nLevel > 9) zip.m_nLevel = defaults.zip.m_nLevel;
  zip.m_strTmpPath = store.GetProfileString(kZip, "TmpPath", defaults.zip.m_strTmpPath);
  zip.m_nThreads = store.GetProfileInt(kZip, "Threads", defaults.zip.m_nThreads);
  // A count below 0 reads as the default; a huge one is held to what a machine may have.
  if (zip.m_nThreads < 0) zip.m_nThreads = defaults.zip.m_nThreads;
  if (zip.m_nThreads > 1024) zip.m_nThreads = 1024;
}

bool SaveSettings(SettingsStore& store, BackupSettings& s) {
  // Sets m_jobList before anything is written, so the run has its jobs even when the save fails.
  CollectSelectedJobs(s.backup);
  store.BeginBatch();
  store.WriteProfileInt(kOptions, "AutoStartDelay", s.backup.m_nStartDelay);
  store.WriteProfileString(kOptions, "ExcludeDirs", s.advanced.m_strExcludeDirs);
  store.WriteProfileString(kOptions, "ExcludeFiles", s.advanced.m_strExcludeFiles);
  store.WriteProfileString(kOptions, "IncludeFiles", s.advanced.m_strIncludeFiles);
  store.WriteProfileInt(kOptions, "EnableToolTips", s.flags.g_bEnableToolTips);
  store.WriteProfileInt(kOptions, "ClearArchiveAttr", s.flags.g_bClearArchiveAttr);
  store.WriteProfileInt(kOptions, "CreateDirectoryList", s.flags.g_bCreateDirectoryList);

  store.WriteProfileInt(kBackup, "MaxCounter", s.backup.m_nMaxCounter);
  store.WriteProfileInt(kBackup, "ForceFullBakup", s.backup.m_bForceFull);
  store.WriteProfileString(kBackup, "Counter", CounterToRepeat(s.backup.m_strCounter));

  const std::vector<std::string>& lines = s.backup.m_jobListBox;
  for (size_t i = 0; i < lines.size(); ++i)
    store.WriteProfileString(kBackup, ListName(i), lines[i]);
  // With five jobs stored and three lines now, List3 and List4 are emptied. The empty List3 is
  // what stops LoadSettings from reading old jobs behind the new ones.
  for (size_t i = lines.size(); !store.GetProfileString(kBackup, ListName(i), "").empty(); ++i)
    store.WriteProfileString(kBackup, ListName(i), "");

  store.WriteProfileInt(kZip, "CopyFilesOnly", s.zip.m_bCopyOnly);
  store.WriteProfileInt(kZip, "Mode", s.zip.m_bFreshen ? 1 : 0);
  store.WriteProfileInt(kZip, "StoreHiddenSysFiles", s.zip.m_bHiddenSystem);
  store.WriteProfileInt(kZip, "UseTmpPath", s.zip.m_bUseTmpPath);
  store.WriteProfileInt(kZip, "CompressionLevel", s.zip.m_nLevel);
  store.WriteProfileString(kZip, "TmpPath", s.zip.m_strTmpPath);
  store.WriteProfileInt(kZip, "Threads", s.zip.m_nThreads);
  store.WriteProfileInt(kZip, "VerifyArchives", s.zip.m_bVerifyArchives);
  return store.EndBatch();
}

std::string SaveFailureText(SettingsStore& store) {
  std::string why = store.LastError();
  return "The settings cannot be saved to " + store.path() + (why.empty() ? "" : ": " + why) +
         ". Nothing in it was changed, and VeltBack goes on with the settings it holds.";
}

// Nothing is added here: a stored "7" loads as 6 next time, and a stored "0" starts again at the
// maximum. Calling this after an unfinished run would skip that run's turn.
bool WriteCounter(SettingsStore& store, const BackupSettings& s) {
  return store.WriteProfileString(kBackup, "Counter", s.backup.m_strCounter);
}

bool FillJobListBox(BackupPageSettings& page) {
  page.m_jobListBox = page.m_jobList;
  // Drives are scanned only when no job was loaded; the result goes into the box alone, and
  // m_jobList stays empty until the selection is collected.
  bool scanned = page.m_jobListBox.empty();
  if (scanned) page.m_jobListBox = ScanDrives();
  page.m_jobSelected.assign(page.m_jobListBox.size(), false);
  return scanned;
}

}  // namespace vb
