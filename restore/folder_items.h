#pragma once
// The files one backup folder holds for its source folder, whether in its archive or as copies,
// in the form the commands go through: name, kind, size, time, mode, and a way to its data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "restore/backup_tree.h"
#include "zip/entry_data.h"
#include "zip/run_state.h"

namespace vb {

class ArchiveFile;

enum class ItemKind { kFile, kLink, kDirectory };

struct FolderItem {
  std::string name;        // relative to the folder, '/' separated (an archive's stored name)
  ItemKind kind = ItemKind::kFile;
  uint64_t size = 0;
  int64_t modified = 0;
  unsigned mode = 0644;    // permission bits to restore (setuid, setgid, sticky never)
  const ZipEntry* entry = nullptr;  // in the archive; null for a copy
};

// The items of one backup folder. The archive, when there is one, stays open while the object
// lives, so that the items' data can be read.
class FolderItems {
 public:
  FolderItems();
  ~FolderItems();
  FolderItems(const FolderItems&) = delete;
  FolderItems& operator=(const FolderItems&) = delete;

  // Reads the folder's archive (structure only) or lists its copies. False when the archive
  // cannot be opened or read; `error` then says why.
  bool Load(const std::string& hostDir, const BackupFolder& folder, std::string& error);

  const std::vector<FolderItem>& Items() const { return items_; }
  bool FromArchive() const { return archive_ != nullptr; }

  // Hands an item's data to the sink, checking it against the archive's CRC-32 and size.
  EntryDataResult ReadData(const FolderItem& item, const EntryDataSink& sink);

 private:
  std::string dir_;
  int fd_ = -1;
  std::unique_ptr<ArchiveFile> archive_;
  std::unique_ptr<RunState> state_;
  std::vector<FolderItem> items_;
};

// Whether a --find or --only pattern matches a relative path ('/' separated). The paths are
// shown with '\', so a '\' between the pattern's components separates them as a '/' does.
bool PathPatternMatches(const std::string& pattern, const std::string& relative);

// Whether a stored name stays inside its folder: not absolute, no drive, no '..' component.
bool IsSafeItemName(const std::string& name);

// The permission bits to restore for an entry: its Unix mode when it was made on Unix, else
// 0644 (0444 when read-only), never setuid, setgid or sticky.
unsigned RestoredMode(const ZipEntry& entry);

}  // namespace vb
