#include "platform/drive_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/drive_type.h"
#include "platform/settings_store.h"
#include "platform/volume_info.h"

namespace vb {
namespace {

constexpr const char* kDrivesSection = "Drives";
constexpr const char* kVolumePrefix = "mount:";
// A mapping of a folder that was a mount point: an unmounted share must not look like an empty
// source, whose full run would empty its backup.
constexpr const char* kMappedMountPrefix = "mapped-mount:";
// The value beside a removable letter that names its own medium: "F.Medium".
constexpr const char* kMediumSuffix = ".Medium";

std::string TrimRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

char UpperLetter(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "/path" or "/path:type": the root and the type, when it names one. A ':' that names no type
// stays part of the root.
bool ParseRootAndType(std::string text, std::string& root, int& type, bool& typeGiven) {
  typeGiven = false;
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    int t = DriveTypeFromName(text.substr(colon + 1));
    if (t >= 0) {
      type = t;
      typeGiven = true;
      text.resize(colon);
    }
  }
  if (text.empty() || text[0] != '/') return false;
  root = TrimRoot(text);
  return true;
}

std::vector<Drive> SortedByLetter(std::vector<Drive> drives) {
  std::stable_sort(drives.begin(), drives.end(),
                   [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  // Where a letter is given twice, its first entry holds.
  drives.erase(std::unique(drives.begin(), drives.end(),
                           [](const Drive& a, const Drive& b) { return a.letter == b.letter; }),
               drives.end());
  return drives;
}

// System locations never get a letter, nor does anything below them.
bool SystemLocation(const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  for (const char* dir : {"/boot", "/efi", "/usr", "/var", "/opt", "/tmp", "/snap"})
    if (PathWithin(mountPoint, dir)) return true;
  return false;
}

int TypeOfFolder(const std::vector<MountEntry>& mounts, const std::string& folder,
                 const std::string& sysRoot) {
  const MountEntry* m = MountHolding(mounts, folder);
  return m ? MountDriveType(*m, sysRoot) : kDriveFixed;
}

// The entry mounted last at a mount point: the one that is seen there.
const MountEntry* TopMountAt(const std::vector<MountEntry>& mounts, const std::string& point) {
  const MountEntry* top = nullptr;
  for (const MountEntry& m : mounts)
    if (m.mountPoint == point) top = &m;
  return top;
}

// The cached table in force, rebuilt when what it comes from has changed.
struct TableCache {
  std::mutex mutex;
  bool valid = false;
  bool fromEnvironment = false;
  std::string environment;
  std::string home;
  std::vector<std::pair<std::string, std::string>> memorySection;
  std::unique_ptr<SettingsStore> store;
  MountWatch watch;
  int holds = 0;  // DriveTableHold objects alive
  std::vector<Drive> drives;
  std::vector<RememberedDrive> memory;  // the letters given now, for RememberDriveLetters
};

TableCache& Cache() {
  static TableCache cache;
  return cache;
}

SettingsStore& StoreLocked(TableCache& c) {
  std::string path = SettingsFilePath();
  if (!c.store || c.store->path() != path) c.store = std::make_unique<SettingsStore>(path);
  return *c.store;
}

const std::vector<Drive>& TableLocked(TableCache& c) {
  if (const char* env = std::getenv("VELTBACK_DRIVES")) {
    if (!c.valid || !c.fromEnvironment || c.environment != env) {
      c.drives = SortedByLetter(ParseDriveList(env));
      c.fromEnvironment = true;
      c.environment = env;
      c.valid = true;
    }
    return c.drives;
  }
  bool mountsChanged = c.watch.Changed();
  std::string home = HomeDirectory();
  // Held by a run: the settings file is not asked again for every path the run takes.
  if (c.holds > 0 && c.valid && !c.fromEnvironment && !mountsChanged && home == c.home) return c.drives;
  SettingsStore& store = StoreLocked(c);
  auto section = store.GetSection(kDrivesSection);
  if (c.valid && !c.fromEnvironment && !mountsChanged && home == c.home &&
      section == c.memorySection)
    return c.drives;
  DefaultTable table = BuildDefaultTable(ParseMountInfo(ReadMountInfo()), home, ReadDriveMemory(store));
  c.drives = std::move(table.drives);
  c.memory = std::move(table.memory);
  c.memorySection = section;
  c.home = home;
  c.fromEnvironment = false;
  c.valid = true;
  return c.drives;
}

}  // namespace

std::vector<Drive> ParseDriveList(const std::string& text, std::vector<std::string>* rejected) {
  std::vector<Drive> drives;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    Drive d;
    if (item.size() >= 3 && item[1] == '=' && IsLetter(item[0]) &&
        ParseRootAndType(item.substr(2), d.root, d.type, d.typeGiven)) {
      d.letter = UpperLetter(item[0]);
      drives.push_back(d);
    } else if (rejected && !item.empty()) {
      rejected->push_back(item);
    }
  }
  return drives;
}

std::vector<Drive> CurrentDrives() {
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return TableLocked(c);
}

std::optional<Drive> FindDrive(char letter) {
  char up = UpperLetter(letter);
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (const Drive& d : TableLocked(c))
    if (d.letter == up) return d;
  return std::nullopt;
}

DriveTableHold::DriveTableHold() {
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  ++c.holds;
  c.valid = false;  // read once more as the hold begins: what the run starts with is current
}

DriveTableHold::~DriveTableHold() {
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  --c.holds;
}

std::optional<std::string> DriveRoot(char letter) {
  // Asked for every DOS path a run resolves: the root alone is copied, not the whole entry.
  char up = UpperLetter(letter);
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (const Drive& d : TableLocked(c))
    if (d.letter == up) return d.ready ? std::optional<std::string>(d.root) : std::nullopt;
  return std::nullopt;
}

bool SourceDriveReady(char letter) {
  std::optional<Drive> d = FindDrive(letter);
  return d && d->ready && d->ownMedium;
}

bool RememberDriveLetters() {
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (std::getenv("VELTBACK_DRIVES")) return true;  // the table is not ours to remember
  TableLocked(c);
  const bool written = WriteDriveMemory(StoreLocked(c), c.memory);
  c.valid = false;  // the section has changed: the next look reads it again
  return written;
}

std::vector<RememberedDrive> ReadDriveMemory(SettingsStore& store) {
  std::vector<RememberedDrive> memory;
  for (const auto& [name, value] : store.GetSection(kDrivesSection)) {
    if (name.size() != 1 || !IsLetter(name[0])) continue;
    RememberedDrive r;
    r.letter = UpperLetter(name[0]);
    if (r.letter == 'C') continue;  // always the home directory
    std::string text = value;
    if (text.rfind(kVolumePrefix, 0) == 0) {
      r.volume = true;
      text.erase(0, std::string(kVolumePrefix).size());
    } else if (text.rfind(kMappedMountPrefix, 0) == 0) {
      r.mountPoint = true;
      text.erase(0, std::string(kMappedMountPrefix).size());
    }
    if (!ParseRootAndType(text, r.path, r.type, r.typeGiven)) continue;
    if (r.volume) r.typeGiven = false;  // a volume's type is what it was when last seen
    bool seen = false;
    for (const RememberedDrive& m : memory) seen = seen || m.letter == r.letter;
    if (!seen) memory.push_back(r);
  }
  for (RememberedDrive& r : memory)
    if (r.volume) r.medium = store.GetProfileString(kDrivesSection, std::string(1, r.letter) + kMediumSuffix, "");
  return memory;
}

bool WriteDriveMemory(SettingsStore& store, const std::vector<RememberedDrive>& memory) {
  store.BeginBatch();
  for (const RememberedDrive& r : memory) {
    std::string name(1, r.letter);
    std::string text = FormatRememberedDrive(r);
    if (store.GetProfileString(kDrivesSection, name, "") != text)
      store.WriteProfileString(kDrivesSection, name, text);
    if (!r.medium.empty() && store.GetProfileString(kDrivesSection, name + kMediumSuffix, "") != r.medium)
      store.WriteProfileString(kDrivesSection, name + kMediumSuffix, r.medium);
  }
  return store.EndBatch();
}

std::string FormatRememberedDrive(const RememberedDrive& drive) {
  std::string text = drive.volume       ? kVolumePrefix + drive.path
                     : drive.mountPoint ? kMappedMountPrefix + drive.path
                                        : drive.path;
  if (drive.volume || drive.typeGiven) {
    std::string name = DriveTypeName(drive.type);
    if (!name.empty()) text += ":" + name;
  }
  return text;
}

bool IsDataVolume(const MountEntry& m) {
  if (IsSystemFsType(m.fsType) || m.source.rfind("/dev/loop", 0) == 0) return false;
  const std::string& point = m.mountPoint;
  if (SystemLocation(point)) return false;
  if ((PathWithin(point, "/media") && point != "/media") ||
      (PathWithin(point, "/run/media") && point != "/run/media"))
    return true;
  if (PathWithin(point, "/mnt") || PathWithin(point, "/srv")) return true;
  return IsRemoteFsType(m.fsType) || point == "/home";
}

DefaultTable BuildDefaultTable(const std::vector<MountEntry>& mounts, const std::string& home,
                               const std::vector<RememberedDrive>& memory,
                               const std::string& sysRoot) {
  DefaultTable table;
  table.memory = memory;
  std::vector<bool> ready(memory.size(), false);
  std::vector<bool> own(memory.size(), true);
  auto isRemovable = [&](const MountEntry& m) { return MountDriveType(m, sysRoot) == kDriveRemovable; };

  // The data volumes, one per mount point, in the order they were first mounted.
  std::vector<const MountEntry*> volumes;
  for (const MountEntry& m : mounts) {
    if (!IsDataVolume(m)) continue;
    bool seen = false;
    for (const MountEntry* v : volumes) seen = seen || v->mountPoint == m.mountPoint;
    if (!seen) volumes.push_back(TopMountAt(mounts, m.mountPoint));
  }

  // Remembered volumes are present while something is mounted at their mount point.
  std::vector<const MountEntry*> unlettered;
  for (const MountEntry* v : volumes) {
    bool lettered = false;
    for (const RememberedDrive& r : memory)
      lettered = lettered || (r.volume && r.path == v->mountPoint);
    if (!lettered) unlettered.push_back(v);
  }
  for (size_t i = 0; i < table.memory.size(); ++i) {
    RememberedDrive& r = table.memory[i];
    if (!r.volume) continue;
    bool firstForPath = true;
    for (size_t j = 0; j < i; ++j)
      firstForPath = firstForPath && !(table.memory[j].volume && table.memory[j].path == r.path);
    if (const MountEntry* m = TopMountAt(mounts, r.path); m && firstForPath) {
      ready[i] = true;
      r.type = MountDriveType(*m, sysRoot);
      // A removable letter knows its own medium from the first time it is seen with one.
      if (r.type == kDriveRemovable) {
        const std::string medium = MountMediumIdentity(*m, sysRoot);
        if (r.medium.empty()) r.medium = medium;
        else own[i] = medium == r.medium;
      }
    }
  }

  // A removable letter whose own medium is mounted elsewhere now, without a letter, goes with it.
  for (size_t i = 0; i < table.memory.size(); ++i) {
    RememberedDrive& r = table.memory[i];
    if (!r.volume || ready[i] || r.type != kDriveRemovable || r.medium.empty()) continue;
    for (auto it = unlettered.begin(); it != unlettered.end(); ++it) {
      if (!isRemovable(**it) || MountMediumIdentity(**it, sysRoot) != r.medium) continue;
      r.path = (*it)->mountPoint;
      ready[i] = true;
      unlettered.erase(it);
      break;
    }
  }

  // A removable letter whose medium is gone follows the one new removable medium.
  std::vector<const MountEntry*> newRemovable;
  for (const MountEntry* v : unlettered)
    if (isRemovable(*v)) newRemovable.push_back(v);
  if (newRemovable.size() == 1) {
    size_t best = table.memory.size();
    for (size_t i = 0; i < table.memory.size(); ++i) {
      const RememberedDrive& r = table.memory[i];
      if (r.volume && !ready[i] && r.type == kDriveRemovable &&
          (best == table.memory.size() || r.letter < table.memory[best].letter))
        best = i;
    }
    if (best < table.memory.size()) {
      // The letter follows the medium for the prompts, and remembers its own: as a source it is
      // not ready while another medium stands in for it.
      RememberedDrive& r = table.memory[best];
      r.path = newRemovable[0]->mountPoint;
      ready[best] = true;
      const std::string medium = MountMediumIdentity(*newRemovable[0], sysRoot);
      if (r.medium.empty()) r.medium = medium;
      else own[best] = medium == r.medium;
      unlettered.erase(std::find(unlettered.begin(), unlettered.end(), newRemovable[0]));
    }
  }

  // Every other new volume gets the lowest free letter from D: on.
  for (const MountEntry* v : unlettered) {
    char letter = 0;
    for (char c = 'D'; c <= 'Z' && !letter; ++c) {
      bool taken = false;
      for (const RememberedDrive& r : table.memory) taken = taken || r.letter == c;
      if (!taken) letter = c;
    }
    if (!letter) break;  // all 23 letters are given
    RememberedDrive r;
    r.letter = letter;
    r.volume = true;
    r.path = v->mountPoint;
    r.type = MountDriveType(*v, sysRoot);
    if (r.type == kDriveRemovable) r.medium = MountMediumIdentity(*v, sysRoot);
    table.memory.push_back(r);
    ready.push_back(true);
    own.push_back(true);
  }

  Drive c;
  c.letter = 'C';
  c.root = TrimRoot(home);
  c.type = TypeOfFolder(mounts, c.root, sysRoot);
  table.drives.push_back(c);
  for (size_t i = 0; i < table.memory.size(); ++i) {
    const RememberedDrive& r = table.memory[i];
    Drive d;
    d.letter = r.letter;
    d.root = r.path;
    d.mapped = !r.volume;
    d.ready = r.volume ? ready[i] : !r.mountPoint || TopMountAt(mounts, r.path) != nullptr;
    d.ownMedium = own[i];
    d.typeGiven = r.typeGiven;
    d.type = r.volume || r.typeGiven ? r.type : TypeOfFolder(mounts, r.path, sysRoot);
    table.drives.push_back(d);
  }
  table.drives = SortedByLetter(std::move(table.drives));
  return table;
}

std::vector<Drive> DefaultDrives(const std::string& mountinfo, const std::string& home,
                                 SettingsStore& store, const std::string& sysRoot) {
  return BuildDefaultTable(ParseMountInfo(mountinfo), home, ReadDriveMemory(store), sysRoot).drives;
}

MapResult MapDrive(char letter, const std::string& folder, int type) {
  if (std::getenv("VELTBACK_DRIVES")) return MapResult::kTableFromEnvironment;
  if (!IsLetter(letter)) return MapResult::kBadLetter;
  letter = UpperLetter(letter);
  std::vector<char> free = FreeDriveLetters();
  if (std::find(free.begin(), free.end(), letter) == free.end()) return MapResult::kLetterInUse;
  char real[PATH_MAX];
  struct stat st;
  if (folder.empty() || !realpath(folder.c_str(), real) || stat(real, &st) != 0 ||
      !S_ISDIR(st.st_mode))
    return MapResult::kNotAFolder;
  RememberedDrive r;
  r.letter = letter;
  r.path = real;
  r.typeGiven = DriveTypeName(type) != "";
  if (r.typeGiven) r.type = type;
  const std::vector<MountEntry> mounts = ParseMountInfo(ReadMountInfo());
  r.mountPoint = r.path != "/" && TopMountAt(mounts, r.path) != nullptr;
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!StoreLocked(c).WriteProfileString(kDrivesSection, std::string(1, letter),
                                         FormatRememberedDrive(r)))
    return MapResult::kWriteFailed;
  c.valid = false;  // the section has changed: the next look reads it again
  return MapResult::kOk;
}

MapResult UnmapDrive(char letter) {
  if (std::getenv("VELTBACK_DRIVES")) return MapResult::kTableFromEnvironment;
  if (!IsLetter(letter)) return MapResult::kBadLetter;
  std::optional<Drive> d = FindDrive(letter);
  if (!d || !d->mapped) return MapResult::kNotMapped;
  TableCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  SettingsStore& store = StoreLocked(c);
  // The value may be named in either case.
  for (const auto& [name, value] : store.GetSection(kDrivesSection))
    if (name.size() == 1 && UpperLetter(name[0]) == d->letter &&
        !store.DeleteValue(kDrivesSection, name))
      return MapResult::kWriteFailed;
  c.valid = false;
  return MapResult::kOk;
}

std::vector<char> FreeDriveLetters() {
  std::vector<Drive> drives = CurrentDrives();
  std::vector<char> free;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (std::none_of(drives.begin(), drives.end(), [c](const Drive& d) { return d.letter == c; }))
      free.push_back(c);
  return free;
}

std::vector<Drive> MappedDrives() {
  std::vector<Drive> mapped;
  for (const Drive& d : CurrentDrives())
    if (d.mapped) mapped.push_back(d);
  return mapped;
}

std::string MapResultMessage(MapResult result) {
  switch (result) {
    case MapResult::kOk: return "";
    case MapResult::kBadLetter: return "Choose a drive letter from A to Z.";
    case MapResult::kLetterInUse: return "This drive letter is already in use.";
    case MapResult::kNotAFolder: return "The folder does not exist.";
    case MapResult::kNotMapped: return "This drive letter is not connected to a folder.";
    case MapResult::kTableFromEnvironment:
      return "The drives are set by VELTBACK_DRIVES and cannot be changed here.";
    case MapResult::kWriteFailed: return "The settings file cannot be written.";
  }
  return "";
}

}  // namespace vb
