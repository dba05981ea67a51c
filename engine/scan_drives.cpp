/*
 * Lists the drives and turns them into backup jobs that all run to or from one hub, the second
 * drive.
 */
#include "engine/scan_drives.h"

#include "engine/backup_job.h"
#include "engine/drive_list.h"

namespace vb {

std::vector<std::string> PairDrivesIntoJobs(const std::vector<std::string>& drives) {
  std::vector<std::string> jobs;
  if (drives.size() < 2) return jobs;
  // With A:, C: and D: the hub is C:, which gives A: to C:, C: to A:, D: to C: and C: to D:.
  const std::string& hub = drives[1];
  for (size_t i = 0; i < drives.size(); ++i) {
    if (i == 1) continue;
    jobs.push_back(FormatBackupJob(drives[i], hub, ""));
    jobs.push_back(FormatBackupJob(hub, drives[i], ""));
  }
  return jobs;
}

std::vector<std::string> ScanDrives() {
  std::vector<std::string> drives;
  FillDriveList(drives, kScanDrivesRequest);
  return PairDrivesIntoJobs(drives);
}

}  // namespace vb
