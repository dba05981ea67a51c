#pragma once
// Moving the persisted values between the settings store and a BackupSettings.
//
// Sections and values, with their defaults:
//   [Options] ExcludeDirs ("Debug;Release;Recycled;Tmp"), ExcludeFiles, IncludeFiles,
//             AutoStartDelay (20), ClearArchiveAttr (1), CreateDirectoryList (1),
//             EnableToolTips (1)
//   [Backup]  MaxCounter (100), ForceFullBakup (0), Counter ("100"), List0, List1, ...
//   [Zip]     CopyFilesOnly (0), Mode (0: update, else freshen), StoreHiddenSysFiles (0),
//             UseTmpPath (0), CompressionLevel (6), TmpPath, VerifyArchives (0)
#include <string>

#include "engine/backup_settings.h"

namespace vb {

class SettingsStore;

// The counter rule: the stored "Counter" text read as a decimal number (leading blanks
// skipped, an optional sign, the digits up to the first non-digit; none give 0), less one;
// below 0 it starts again at maxCounter. The run is full when this gives 0.
int AdvanceCounter(const std::string& stored, int maxCounter);

// The stored text that gives this counter again at the next start: a run that has not
// completed leaves the counter where it was, so that it is run again as what it was (a killed
// full run is a full run again).
std::string CounterToRepeat(const std::string& counter);

// Reads every value (a missing or unusable one reads as its default), advances the counter
// into m_strCounter, and reads the job list List0, List1, ... up to the first empty or missing
// value into m_jobList. The job list box and its selection are left alone.
void LoadSettings(SettingsStore& store, BackupSettings& settings);

// Apply and Start: collects the selected jobs (CollectSelectedJobs of app/start_command.h: the
// selected lines of the job list box, in order, at most 50, become m_jobList), then writes
// every value in one replacement of the file; the counter is stored as CounterToRepeat gives it,
// and moves on only with WriteCounter after a completed run. Every line of the job list box is stored, selected or not, as List0, List1, ...;
// the old values after them are emptied (never deleted) up to the first empty or missing one.
// False when the file could not be written.
bool SaveSettings(SettingsStore& store, BackupSettings& settings);

// What a failed SaveSettings says: the file, why, and that nothing was changed.
std::string SaveFailureText(SettingsStore& store);

// The counter write after a completed run: the counter moves on.
bool WriteCounter(SettingsStore& store, const BackupSettings& settings);

// What the Backup page shows when it opens: the loaded jobs as the job list box, nothing
// selected; when there are none, the jobs that ScanDrives builds from the drives. True when
// the list was built from the drives (the page is then modified).
bool FillJobListBox(BackupPageSettings& page);

}  // namespace vb
