/*
 * Walks the current drives, keeps those whose type bit is set in the request and formats one entry
 * for each, with a description when kDescribeDrives asks for it.
 */
#include "engine/drive_list.h"

#include <optional>

#include "platform/drive_table.h"
#include "platform/drive_type.h"
#include "platform/volume_info.h"

namespace vb {

std::string DriveTypeDisplayName(int type) {
  static const char* const kNames[] = {"Unknown", "No Root Dir", "FLOPPY",  "HD",
                                       "NETWORK", "CD-ROM",      "RAM DISK"};
  return type >= 0 && type <= 6 ? kNames[type] : "UNKNOWN";
}

int ListDrives(std::vector<std::string>& target, unsigned request) {
  for (const Drive& drive : CurrentDrives()) {
    int type = GetDriveType(drive.letter);
    // The range is checked before the shift: a negative count is undefined, and type 8 would give
    // 0x100, the kDescribeDrives bit, and so pass as a requested type.
    if (type < 0 || type > 6 || (request & DriveTypeBit(type)) == 0) continue;
    std::string entry{drive.letter, ':'};
    if (request & kDescribeDrives) {
      entry += "  ";
      switch (type) {
        case kDriveRemovable:
          entry += DriveTypeDisplayName(type);
          break;
        case kDriveFixed:
          entry += GetVolumeLabel(drive.letter).value_or("");
          break;
        case kDriveRemote:
          entry += GetRemoteName(drive.letter).value_or(DriveTypeDisplayName(type));
          break;
        case kDriveCdrom:
        case kDriveRamdisk:
          entry += DriveTypeDisplayName(type);
          break;
        // Types 0 and 1 end up here when requested, so they read "UNKNOWN" and not their names
        // from the table.
        default:
          entry += "UNKNOWN";
      }
    }
    target.push_back(entry);
  }
  return 1;
}

void FillDriveList(std::vector<std::string>& target, unsigned request) {
  target.clear();
  ListDrives(target, request);
}

}  // namespace vb
