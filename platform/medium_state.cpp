/*
 * Classifies a drive by opening and listing its root folder; a drive without a root and a folder
 * that cannot be opened both count as not ready.
 */
#include "platform/medium_state.h"

#include <dirent.h>

#include <cstring>
#include <optional>

#include "platform/host_path.h"

namespace vb {

MediumState QueryMedium(const std::string& driveRoot) {
  std::optional<std::string> root = HostPathOf(driveRoot);
  if (!root) return MediumState::NotReady;
  DIR* dir = opendir(root->c_str());
  if (!dir) return MediumState::NotReady;
  MediumState state = MediumState::Empty;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0 ||
        std::strcmp(d->d_name, "lost+found") == 0)
      continue;
    // One entry settles the answer, so a full root is not read through.
    state = MediumState::HoldsFiles;
    break;
  }
  closedir(dir);
  return state;
}

}  // namespace vb
