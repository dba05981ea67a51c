#pragma once
// The drive scanner: the drives that exist now, filtered by type, as bare names ("C:") or
// with a short description ("C:  DATA", "F:  //server/share", "D:  CD-ROM").
#include <string>
#include <vector>

namespace vb {

// A request: bit n selects drives of type code n (DriveType), kDescribeDrives adds the
// descriptions.
constexpr unsigned DriveTypeBit(int type) { return 1u << type; }
constexpr unsigned kDescribeDrives = 0x100;

// The requests the program makes.
constexpr unsigned kScanDrivesRequest = DriveTypeBit(2) | DriveTypeBit(3) | DriveTypeBit(4);
constexpr unsigned kSourceDrivesRequest = kScanDrivesRequest | DriveTypeBit(5) | kDescribeDrives;
constexpr unsigned kDestinationDrivesRequest = kScanDrivesRequest | kDescribeDrives;

// The display name of a type code: "Unknown", "No Root Dir", "FLOPPY", "HD", "NETWORK",
// "CD-ROM", "RAM DISK"; "UNKNOWN" for any other code.
std::string DriveTypeDisplayName(int type);

// Appends an entry for each drive of the requested types, in letter order:
//   removable  "A:  FLOPPY"  (no capacity text: Linux has no floppy device parameters)
//   fixed      "C:  " and the volume label (nothing after the blanks without one)
//   network    "F:  " and the remote name, or "NETWORK" when it cannot be read
//   CD-ROM     "D:  CD-ROM";  RAM disk "E:  RAM DISK";  other "X:  UNKNOWN"
// or just "C:" without kDescribeDrives. Returns 1, also when no drive is listed.
int ListDrives(std::vector<std::string>& target, unsigned request);

// Empties the list, then lists the drives into it.
void FillDriveList(std::vector<std::string>& target, unsigned request);

}  // namespace vb
