#pragma once
// Goes through a backup tree folder by folder, as the last run left it: a subfolder that the
// parent's "$backup.dir" does not list (an old name, a folder gone from the source) is passed
// over unless every folder is asked for.
#include <functional>
#include <string>

#include "restore/backup_tree.h"

namespace vb {

struct WalkedFolder {
  std::string host;      // host path
  std::string shown;     // as the lines name it
  std::string relative;  // below the tree's top, '/' separated, ending with '/' (empty at the top)
  std::string original;  // host path of the source folder; empty when unknown
  const BackupFolder* folder = nullptr;
};

// Calls visit for each folder, top first; visit returns false to stop. Folders that cannot be
// listed go to `unlisted`.
void WalkBackupTree(const BackupLocation& top, bool everyFolder,
                    const std::function<bool(const WalkedFolder&)>& visit,
                    const std::function<void(const std::string& shown)>& unlisted);

}  // namespace vb
