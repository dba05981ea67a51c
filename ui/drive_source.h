#pragma once
// The drive lists that the Backup page and the job editor show.
#include <string>
#include <vector>

namespace vb::ui {

// A scan request: bit n selects drives of type code n; kDescribe adds a description after the
// name ("C:  label").
inline constexpr unsigned kListRemovable = 1u << 2;
inline constexpr unsigned kListFixed = 1u << 3;
inline constexpr unsigned kListRemote = 1u << 4;
inline constexpr unsigned kListCdrom = 1u << 5;
inline constexpr unsigned kDescribe = 0x100;

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The drives that exist now, in letter order, filtered and formatted as requested. False when
  // the list could not be made.
  virtual bool List(unsigned request, std::vector<std::string>& entries) = 0;
};

// The drives of the drive table.
DriveSource& SystemDrives();

// The job lines that Scan Drives makes from bare drive names: the first drive with the second,
// every further drive with the second, each pair both ways.
std::vector<std::string> PairDrives(const std::vector<std::string>& drives);

// "Backup: %s --> %s, %s".
std::string FormatJob(const std::string& source, const std::string& dest, const std::string& path);

}  // namespace vb::ui
