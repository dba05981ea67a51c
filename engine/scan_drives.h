#pragma once
// Building a job list from the drives ("Scan Drives", and an unattended run that has no jobs).
#include <string>
#include <vector>

namespace vb {

// Pairs drive names ("A:", "C:", "D:"): the first with the second, then every further drive
// with the second; each pair (x, y) gives the job x to y, then the job y to x, all without an
// additional path. Fewer than two drives give no job.
std::vector<std::string> PairDrivesIntoJobs(const std::vector<std::string>& drives);

// The jobs for the removable, fixed and network drives that exist now, in letter order.
std::vector<std::string> ScanDrives();

}  // namespace vb
