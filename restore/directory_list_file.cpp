#include "restore/directory_list_file.h"

#include <cstdlib>

#include "restore/backup_tree.h"

namespace vb {

DirectoryListFile ParseDirectoryList(const std::string& text) {
  DirectoryListFile list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
      list.directories.insert(line.substr(1, line.size() - 2));
      continue;
    }
    // "%10ld dd/mm/yyyy hh.mm name": the size may be wider than ten characters.
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) continue;
    size_t sizeEnd = line.find(' ', i);
    if (sizeEnd == std::string::npos || line.size() < sizeEnd + 1 + 10 + 1 + 5 + 2) continue;
    const std::string date = line.substr(sizeEnd + 1, 10), time = line.substr(sizeEnd + 12, 5);
    if (date[2] != '/' || date[5] != '/' || time[2] != '.' || line[sizeEnd + 11] != ' ' ||
        line[sizeEnd + 17] != ' ')
      continue;
    list.files[line.substr(sizeEnd + 18)] = std::strtoll(line.c_str() + i, nullptr, 10);
  }
  return list;
}

std::optional<DirectoryListFile> ReadDirectoryListIn(const std::string& hostDir) {
  std::optional<std::string> name = FindControlIn(hostDir, "$backup.dir");
  if (!name) return std::nullopt;
  std::optional<std::string> text = ReadSmallFile(hostDir + "/" + *name);
  if (!text) return std::nullopt;
  return ParseDirectoryList(*text);
}

}  // namespace vb
