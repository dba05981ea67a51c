/*
 * Puts a table of test drives into the environment and builds settings with a list of C: to D:
 * jobs.
 */
#include "fixtures.h"

#include "engine/backup_job.h"

namespace vbtest {

TestDrives::TestDrives()
    : TestDrives("A=/tmp:removable;C=/tmp;D=/tmp:fixed;F=/tmp:cdrom;N=/tmp:remote") {}

TestDrives::TestDrives(const std::string& table) : env_("VELTBACK_DRIVES", table) {}

vb::BackupSettings SettingsWithJobs(int jobs) {
  vb::BackupSettings settings;
  // With 3 jobs the added paths are empty, "Set1" and "Set2".
  for (int i = 0; i < jobs; ++i)
    settings.backup.m_jobList.push_back(
        vb::FormatBackupJob("C:", "D:", i == 0 ? std::string() : "Set" + std::to_string(i)));
  return settings;
}

}  // namespace vbtest
