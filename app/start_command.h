#pragma once
// What the options sheet does when it starts a backup: the automatic start of an unattended
// run selects every job (the Backup page first builds a job list from the drives when it has
// none), and Start collects the selected jobs (SaveSettings does that first, then stores every
// setting).
#include <cstddef>

#include "engine/backup_settings.h"

namespace vb {

// The most jobs one run executes.
constexpr size_t kMaxRunJobs = 50;

// The Backup page's initialisation (FillJobListBox: the loaded jobs, or, when there are none,
// the jobs that ScanDrives builds from the drives), then every line selected.
void SelectEveryJob(BackupSettings& settings);

// The Backup page's OK processing: the selected lines of the list box, in order and at most 50,
// become the run's job list.
void CollectSelectedJobs(BackupPageSettings& page);

}  // namespace vb
