#pragma once
// The drive table: the letters A to Z, each naming a host directory, its root.
#include <optional>
#include <string>
#include <vector>

namespace vb {

// The drive types that GetDriveTypeA answers.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

struct Drive {
  char letter = 0;     // 'A' .. 'Z'
  std::string root;    // host directory, no trailing '/' (except "/")
  int type = kDriveFixed;
  bool typeGiven = false;  // the mapping named its type
};

// Parses a VELTBACK_DRIVES text: "C=/src/tree;D=/mnt/stick:removable".
// Entries that do not parse are left out.
std::vector<Drive> ParseDriveList(const std::string& text);

// The table in force: VELTBACK_DRIVES when set, else the default table.
std::vector<Drive> CurrentDrives();

// The host root of a drive letter (either case) when the table has it.
std::optional<std::string> DriveRoot(char letter);

}  // namespace vb
