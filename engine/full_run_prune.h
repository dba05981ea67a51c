#pragma once
// A full run writes every archive afresh over the old one; what the source no longer holds is
// removed only once the whole job has been walked. The record holds what the walk made or kept
// at the destination; the prune removes everything else below the root.
#include <map>
#include <set>
#include <string>

#include "engine/destination_root.h"

namespace vb {

class RunContext;

class FullRunRecord {
 public:
  void Clear() { dirs_.clear(); }
  // A destination directory (relative to the root, "" for the root) of a walked source
  // directory: its subdirectories of walked directories stay, the rest goes.
  void Walked(const std::string& dir) { dirs_[dir]; }
  // A file that the run wrote there or that stays there.
  void Keep(const std::string& dir, const std::string& name) { dirs_[dir].kept.insert(name); }
  // Every file of the directory stays: its backup failed, so the old one is kept.
  void KeepFiles(const std::string& dir) { dirs_[dir].keepFiles = true; }
  // Everything below the directory stays: its source could not be listed.
  void KeepWhole(const std::string& dir) { dirs_[dir].keepWhole = true; }

  // What another record holds (a directory's, backed up on a thread of its own), added in.
  void MergeFrom(const FullRunRecord& other) {
    for (const auto& [dir, d] : other.dirs_) {
      Dir& mine = dirs_[dir];
      mine.kept.insert(d.kept.begin(), d.kept.end());
      mine.keepFiles = mine.keepFiles || d.keepFiles;
      mine.keepWhole = mine.keepWhole || d.keepWhole;
    }
  }

  struct Dir {
    std::set<std::string> kept;
    bool keepFiles = false;
    bool keepWhole = false;
  };
  const Dir* Find(const std::string& dir) const {
    auto it = dirs_.find(dir);
    return it == dirs_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Dir> dirs_;
};

// Removes below the root what the record does not hold, never through a link and never on
// another mount. Each entry that stays is logged as "Not removed: <path> : <reason>" and counts
// as an error. True when nothing stayed.
bool PruneDestination(RunContext& run, const DestinationRoot& root, const FullRunRecord& record);

}  // namespace vb
