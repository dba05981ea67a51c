#include "ui/drive_source.h"

#include "platform/drive_table.h"

namespace vb::ui {
namespace {

class TableDrives : public DriveSource {
 public:
  bool List(unsigned request, std::vector<std::string>& entries) override {
    entries.clear();
    for (const Drive& d : CurrentDrives()) {
      if (d.type < 0 || d.type > 7 || !(request & (1u << d.type))) continue;
      std::string entry{d.letter, ':'};
      if (request & kDescribe) entry += "  " + Description(d);
      entries.push_back(entry);
    }
    return true;
  }

 private:
  static std::string Description(const Drive& d) {
    switch (d.type) {
      case kDriveRemovable: return "FLOPPY";
      case kDriveFixed: return "";
      case kDriveRemote: return "NETWORK";
      case kDriveCdrom: return "CD-ROM";
      case kDriveRamdisk: return "RAM DISK";
      default: return "UNKNOWN";
    }
  }
};

}  // namespace

DriveSource& SystemDrives() {
  static TableDrives drives;
  return drives;
}

std::string FormatJob(const std::string& source, const std::string& dest, const std::string& path) {
  return "Backup: " + source + " --> " + dest + ", " + path;
}

std::vector<std::string> PairDrives(const std::vector<std::string>& drives) {
  std::vector<std::string> jobs;
  if (drives.size() < 2) return jobs;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (i == 1) continue;
    jobs.push_back(FormatJob(drives[i], drives[1], ""));
    jobs.push_back(FormatJob(drives[1], drives[i], ""));
  }
  return jobs;
}

}  // namespace vb::ui
