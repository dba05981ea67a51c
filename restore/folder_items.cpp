/*
 * Presents a backup folder's contents as one list of items, whether they lie in an archive or as
 * plain copies. Load fills the list and, for an archive, keeps the descriptor, the reader and the
 * parsed entries in the object; ReadData later uses them to deliver an item's bytes. Load must
 * come first, and items must not be used after the object is gone, since their `entry` points into
 * it.
 */
#include "restore/folder_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "restore/restore_target.h"
#include "zip/archive_io.h"
#include "zip/wildcard.h"
#include "zip/zip_run.h"

namespace vb {

// Defined here and not in the header, where ArchiveFile is only declared: destroying the
// unique_ptr needs the complete type.
FolderItems::FolderItems() = default;

FolderItems::~FolderItems() {
  if (fd_ >= 0) close(fd_);
}

bool IsSafeItemName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  // Both separators count, and only a whole part equal to ".." is refused: "a\..\b" fails, "a..b"
  // passes.
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string::npos) end = name.size();
    if (name.compare(pos, end - pos, "..") == 0 && end - pos == 2) return false;
    pos = end + 1;
  }
  return true;
}

// The pattern is tried as written, then with each '\' turned into '/', so "src\*.c" can match
// "src/main.c".
bool PathPatternMatches(const std::string& pattern, const std::string& relative) {
  if (WildcardMatch(pattern, relative)) return true;
  if (pattern.find('\\') == std::string::npos) return false;
  std::string slashed = pattern;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return WildcardMatch(slashed, relative);
}

unsigned RestoredMode(const ZipEntry& entry) {
  // The mask keeps the nine permission bits and drops setuid, setgid and sticky.
  if (EntryHasUnixMode(entry)) return EntryUnixMode(entry) & 0777;
  return (entry.externalAttributes & 0x01) ? 0444 : 0644;
}

bool FolderItems::Load(const std::string& hostDir, const BackupFolder& folder, std::string& error) {
  dir_ = hostDir;
  items_.clear();
  if (!folder.archive) {
    DirHandle held = OpenHostDirectory(hostDir);
    for (const std::string& name : folder.copies) {
      struct stat st;
      // A copy that cannot be examined is left out of the list; Load still succeeds.
      if (!held.valid() || fstatat(held.fd(), name.c_str(), &st, 0) != 0) continue;
      FolderItem item;
      item.name = name;
      item.size = static_cast<uint64_t>(st.st_size);
      item.modified = st.st_mtim.tv_sec;
      item.mode = st.st_mode & 0777;
      items_.push_back(item);
    }
    return true;
  }
  fd_ = OpenHostFileForReading(*folder.archive);
  if (fd_ < 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  archive_ = std::make_unique<ArchiveFile>(fd_);
  state_ = std::make_unique<RunState>();
  if (int r = ReadArchiveEntries(*archive_, *state_)) {
    error = std::string("the archive cannot be read: ") + ZipResultText(r);
    return false;
  }
  for (const ZipEntry& e : state_->entries) {
    FolderItem item;
    item.name = e.storedName;
    // Points into state_->entries, so that vector must not change while items are in use.
    item.entry = &e;
    item.size = e.uncompressedSize;
    item.modified = EntryModifiedTime(e);
    item.mode = RestoredMode(e);
    item.kind = IsLinkEntry(e) ? ItemKind::kLink
                : (!e.storedName.empty() && e.storedName.back() == '/') ? ItemKind::kDirectory
                                                                        : ItemKind::kFile;
    // "docs/" becomes "docs"; the kind now carries what the slash said, and the entry keeps its
    // stored name.
    if (item.kind == ItemKind::kDirectory) item.name.pop_back();
    items_.push_back(item);
  }
  return true;
}

// An archive item goes through ReadEntryData, while a copy is read straight from its file, with no
// checksum to compare against.
EntryDataResult FolderItems::ReadData(const FolderItem& item, const EntryDataSink& sink) {
  if (item.entry) return ReadEntryData(*archive_, *item.entry, sink);
  int fd = OpenHostFileForReading(dir_ + "/" + item.name);
  if (fd < 0) return EntryDataResult::kReadFailed;
  std::vector<uint8_t> buffer(64 * 1024);  // below the size that malloc maps afresh
  EntryDataResult result = EntryDataResult::kSound;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = EntryDataResult::kReadFailed;
      break;
    }
    if (n == 0) break;
    // With an empty sink the file is still read to its end, which shows whether it can be read. A
    // sink that returns false stops the reading.
    if (sink && !sink(buffer.data(), static_cast<size_t>(n))) {
      result = EntryDataResult::kSinkFailed;
      break;
    }
  }
  close(fd);
  return result;
}

}  // namespace vb
