#pragma once
// One pending directory of a walk, and the last-in-first-out list of them.
#include <memory>
#include <string>
#include <vector>

#include "platform/dir_handle.h"

namespace vb {

struct DirectoryRecord {
  std::string destParent;    // destination of the parent; for a top directory the job's root
  std::string sourceParent;  // source path of the parent without a trailing '\'; top: "C:"
  std::string dirName;       // the directory's own name; empty for a job's top directory
  bool hasIncludeList = false;  // the directory holds "$backup.inc"
  bool hasExcludeList = false;  // the directory holds "$backup.exc"
  // The parent's open handle (none for a top directory): the directory is opened below it,
  // never again by its path, so that nothing swapped in above or in its place leads elsewhere.
  std::shared_ptr<const DirHandle> parent;
  // The directory's own handle, opened by ScanDirectory and made current by BackupDirectory.
  std::shared_ptr<const DirHandle> handle;
};

// Joins two parts of a DOS path with a '\' unless the left one already ends with one.
std::string JoinDosPath(const std::string& left, const std::string& right);

// The record's source directory: "C:\DIR\SUB", or "C:\" for a top directory.
std::string SourcePathOf(const DirectoryRecord& record);

// The record's destination directory: destParent and dirName joined, or destParent for a top
// directory.
std::string DestinationOf(const DirectoryRecord& record);

// Entries are put at the head and taken from the head, so the walk is depth-first and takes the
// subdirectories of one directory in the reverse of the order they were listed in.
class DirectoryStack {
 public:
  void Push(DirectoryRecord record) { records_.push_back(std::move(record)); }
  DirectoryRecord Pop() {
    DirectoryRecord r = std::move(records_.back());
    records_.pop_back();
    if (records_.empty()) records_.shrink_to_fit();
    return r;
  }
  bool Empty() const { return records_.empty(); }
  size_t Size() const { return records_.size(); }
  void Clear() { records_.clear(); records_.shrink_to_fit(); }

 private:
  std::vector<DirectoryRecord> records_;  // the head is the back
};

}  // namespace vb
