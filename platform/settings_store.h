#pragma once
// The settings store: the program's registry key as a plain INI file that a person can edit.
//
//   [Backup]
//   MaxCounter=100
//   List0="Backup: C: --> D:, "
//
// One [section] per key, one name=value line per value, integers in decimal. A text stands in
// double quotes when it holds ',' or ';', begins with '"', or has a blank at either end; inside
// the quotes it is taken as it stands (no escapes), so a hand-written value never surprises.
// Section and value names are matched without regard to case, as the registry does.
//
// The file is read again whenever it changed on disk, and every write rereads it, changes the
// value and replaces the whole file atomically (a new file, mode 0600, flushed and renamed over
// the old one), so several stores on one file, even in several processes, keep each other's
// values. A damaged file (one that does not parse) reads as empty (every value its default);
// before it is first overwritten it is kept beside itself as <name>.bad: the path itself is
// renamed, so a link stays a link to what it named and the new file takes its place.
//
// Only a regular file (or a link to one) is read and written. A path that names anything else (a
// folder, a device node, a FIFO), or a file that cannot be read (an I/O error, a file locked away
// from the user), is refused: it reads as the values last read from it, and every write fails
// without touching it, so one failed read never turns the settings into defaults.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vb {

class SettingsStore {
 public:
  explicit SettingsStore(std::string path);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& path() const { return path_; }

  // The stored text, or `def` when the value is missing.
  std::string GetProfileString(const std::string& section, const std::string& name,
                               const std::string& def = "");
  // The stored decimal integer, or `def` when the value is missing or not a number that fits.
  int GetProfileInt(const std::string& section, const std::string& name, int def);
  // Every value of a section, in file order.
  std::vector<std::pair<std::string, std::string>> GetSection(const std::string& section);

  // Writes one value (creating its section when needed). False when the file cannot be written,
  // or when the name or the text cannot be stored in a line (a line break, a '=' in the name).
  bool WriteProfileString(const std::string& section, const std::string& name,
                          const std::string& value);
  bool WriteProfileInt(const std::string& section, const std::string& name, int value);
  // Removes a value; true also when there was none.
  bool DeleteValue(const std::string& section, const std::string& name);

  // True when the file on disk could not be read as settings (it reads as empty).
  bool Damaged();
  // Why the file is refused, such as "is not a regular file" or "cannot be read (Input/output
  // error)"; empty when it can be read and written.
  std::string Refusal();
  // Why the last write that failed did; empty after one that succeeded.
  std::string LastError();

  // While a batch is open, writes only change the store in memory; closing the last batch
  // writes them all in one replacement of the file. Returns false when that write failed.
  void BeginBatch();
  bool EndBatch();

 private:
  // One line of the file. Lines that are not changed are written back exactly as they were
  // read, so a person's comments and layout survive every save.
  struct Line {
    enum Kind { kOther, kSection, kValue } kind = kOther;
    std::string text;     // the line as it stands in the file
    std::string section;  // kSection: its name; kValue: the section it belongs to
    std::string name;     // kValue
    std::string value;    // kValue, unquoted
  };
  struct FileSignature {
    bool exists = false;
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileSignature&) const = default;
  };
  struct Change {
    std::string section, name, value;
    bool remove = false;
  };

  // Reads the file again when it changed on disk (always with `force`).
  void RefreshLocked(bool force = false);
  void ParseLocked(const std::string& text);
  void ApplyLocked(const Change& change);
  bool CommitLocked(const std::vector<Change>& changes);
  bool WriteFileLocked();
  Line* FindLocked(const std::string& section, const std::string& name);

  std::string path_;
  std::mutex mutex_;
  std::vector<Line> lines_;
  FileSignature seen_;
  bool loaded_ = false;
  bool read_ = false;  // lines_ hold what a read of the file gave
  bool damaged_ = false;
  std::string refusal_;
  std::string lastError_;
  int batchDepth_ = 0;
  std::vector<Change> pending_;
};

// Keeps a batch open for its lifetime.
class SettingsBatch {
 public:
  explicit SettingsBatch(SettingsStore& store) : store_(store) { store_.BeginBatch(); }
  ~SettingsBatch() { store_.EndBatch(); }
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;

 private:
  SettingsStore& store_;
};

// Where the user's settings live: VELTBACK_CONFIG when set, else
// $XDG_CONFIG_HOME/Kelvane/VeltBack.conf (default ~/.config/Kelvane/VeltBack.conf).
std::string SettingsFilePath();

// The user's home directory: $HOME, else the password database's entry.
std::string HomeDirectory();

// How a text is written after "name=": quoted when it would not read back as itself.
std::string QuoteSettingsText(const std::string& value);

}  // namespace vb
