#pragma once
// Reading "$backup.dir" back: which files and subdirectories the source directory held at the
// last run that wrote it.
#include <optional>
#include <string>

#include "engine/directory_list.h"

namespace vb {

// The list of a destination directory (host path), its name found without regard to case;
// nothing when the directory has none.
std::optional<DirectoryListFile> ReadDirectoryListIn(const std::string& hostDir);

}  // namespace vb
