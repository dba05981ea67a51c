/*
 * Finds "$backup.dir" in a backup folder, reads it whole and parses it; a missing or unreadable
 * list gives nothing.
 */
#include "restore/directory_list_file.h"

#include "restore/backup_tree.h"

namespace vb {

std::optional<DirectoryListFile> ReadDirectoryListIn(const std::string& hostDir) {
  std::optional<std::string> name = FindControlIn(hostDir, "$backup.dir");
  if (!name) return std::nullopt;
  std::optional<std::string> text = ReadSmallFile(hostDir + "/" + *name);
  if (!text) return std::nullopt;
  return ParseDirectoryList(*text);
}

}  // namespace vb
