#pragma once
// Reading "$backup.dir" back: which files and subdirectories the source directory held at the
// last run that wrote it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vb {

struct DirectoryListFile {
  std::map<std::string, int64_t> files;  // name: the size the list gives (its low 32 bits)
  std::set<std::string> directories;
};

// Parses the text of a list: "[name]" lines for directories, the size, date and time columns
// and the name for files. Lines it cannot read are passed over.
DirectoryListFile ParseDirectoryList(const std::string& text);

// The list of a destination directory (host path), its name found without regard to case;
// nothing when the directory has none.
std::optional<DirectoryListFile> ReadDirectoryListIn(const std::string& hostDir);

}  // namespace vb
