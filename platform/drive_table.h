#pragma once
// The drive table: the letters A to Z, each naming a host directory, its root.
//
// By default C: is the user's home directory and the user's data volumes get D:, E:, ... in
// mount-table order: removable media (below /media or /run/media), mounts at or below /mnt
// and /srv, network mounts, and a separate /home. System mounts never get a letter. A letter
// once given to a mount point is remembered in the settings store's section "Drives", so jobs
// keep pointing at the same volume; it is present only while its mount point holds a mounted
// filesystem. The user may also map free letters to folders of their own. VELTBACK_DRIVES
// replaces the whole table.
#include <optional>
#include <string>
#include <vector>

#include "platform/mount_table.h"

namespace vb {

class SettingsStore;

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
  bool ready = true;       // false: a remembered volume that is not mounted now (no root)
  bool mapped = false;     // a folder the user mapped to the letter
  bool ownMedium = true;   // false: a removable letter whose root holds another medium than the
                           // one it was given to (it followed a swapped medium)
};

// Parses a VELTBACK_DRIVES text: "C=/src/tree;D=/mnt/stick:removable".
// Entries that do not parse are left out; the non-empty ones go to `rejected` when it is given.
std::vector<Drive> ParseDriveList(const std::string& text, std::vector<std::string>* rejected = nullptr);

// The table in force, in letter order: VELTBACK_DRIVES when set, else the default table. It is
// read again only when the mount table, the home directory or the "Drives" section changed,
// so asking is cheap.
std::vector<Drive> CurrentDrives();

// While one lives (a backup run holds one), the table is not read from the settings file again
// at each look: a run asks for a drive's root for every path it takes, and its "Drives" section
// does not change under it. A change of the mounts (a swapped medium, for the prompts) or of the
// home directory is still seen at once, and so are the letters this program remembers or maps.
class DriveTableHold {
 public:
  DriveTableHold();
  ~DriveTableHold();
  DriveTableHold(const DriveTableHold&) = delete;
  DriveTableHold& operator=(const DriveTableHold&) = delete;
};

// The table's entry for a letter (either case).
std::optional<Drive> FindDrive(char letter);

// The host root of a drive letter (either case) when the table has it and it is ready.
std::optional<std::string> DriveRoot(char letter);

// Whether a letter may be read as a job's source: it is ready and holds its own medium. A
// removable letter follows a swapped medium, which a destination wants (the media prompts) and a
// source must not: a full run would replace one stick's backup with another's.
bool SourceDriveReady(char letter);

// Stores in "Drives" the letters given to volumes now (and the media of removable ones), so that
// jobs keep pointing at the same volume. Reading the table never writes: the backup program does
// this when it starts. False when the settings file cannot be written.
bool RememberDriveLetters();

// One value of the "Drives" section, named by its letter:
//   D=mount:/media/alice/STICK:removable   a volume's mount point and its type when last seen
//   M=/home/alice/Work                     a folder the user mapped (a type may follow a ':')
struct RememberedDrive {
  char letter = 0;
  bool volume = false;
  std::string path;
  int type = kDriveFixed;
  bool typeGiven = false;  // a mapped folder whose mapping names its type
  bool mountPoint = false; // a mapped folder that was a mount point when it was mapped: ready
                           // only while something is mounted there again
  std::string medium;      // a removable volume: its own medium (MountMediumIdentity), kept
                           // beside it as "D.Medium=uuid:..."
};
std::vector<RememberedDrive> ReadDriveMemory(SettingsStore& store);
std::string FormatRememberedDrive(const RememberedDrive& drive);
// Writes what differs from the store; false when a write failed.
bool WriteDriveMemory(SettingsStore& store, const std::vector<RememberedDrive>& memory);

// The default table for a mount table, a home directory and the remembered letters; the
// memory that comes back holds the letters given now. Device facts are read below sysRoot
// (empty for this system).
struct DefaultTable {
  std::vector<Drive> drives;
  std::vector<RememberedDrive> memory;
};
DefaultTable BuildDefaultTable(const std::vector<MountEntry>& mounts, const std::string& home,
                               const std::vector<RememberedDrive>& memory,
                               const std::string& sysRoot = "");

// BuildDefaultTable over a mountinfo text and the "Drives" section of `store`; nothing is written.
std::vector<Drive> DefaultDrives(const std::string& mountinfo, const std::string& home,
                                 SettingsStore& store, const std::string& sysRoot = "");

// True for a mount that gets a letter of the default table.
bool IsDataVolume(const MountEntry& mount);

// The user's own mappings (the Connect... and Disconnect... dialogs), kept in "Drives".
enum class MapResult {
  kOk,
  kBadLetter,       // not a letter from A to Z
  kLetterInUse,     // the letter is in the table or remembered for a volume
  kNotAFolder,      // the folder does not exist or is not a directory
  kNotMapped,       // the letter is not a folder the user mapped
  kTableFromEnvironment,  // VELTBACK_DRIVES is set: the table cannot be changed
  kWriteFailed,     // the settings file cannot be written
};
// Maps a free letter to a folder; `type` is a DriveType, or -1 to take the folder's own.
MapResult MapDrive(char letter, const std::string& folder, int type = -1);
MapResult UnmapDrive(char letter);
// The letters that MapDrive accepts, and the letters that UnmapDrive accepts.
std::vector<char> FreeDriveLetters();
std::vector<Drive> MappedDrives();
// A sentence for the user; empty for kOk.
std::string MapResultMessage(MapResult result);

}  // namespace vb
