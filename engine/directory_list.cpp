#include "engine/directory_list.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/file_io.h"
#include "platform/local_time.h"
#include "platform/run_fs.h"

namespace vb {

void AppendDirListEntry(std::string& buffer, const std::string& name, bool isDirectory,
                        uint64_t size, int64_t creationTime) {
  if (name.empty() || name[0] == '.') return;
  if (isDirectory) {
    buffer += "[" + name + "]\r\n";
    return;
  }
  std::tm t = LocalTimeOf(creationTime);
  char head[64];
  std::snprintf(head, sizeof head, "%10ld %2.2d/%2.2d/%4.4d %2.2d.%2.2d ",
                static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(size))), t.tm_mday,
                t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min);
  buffer += head;
  buffer += name;
  buffer += "\r\n";
}

namespace {

// Calls file(name, size) for each file line of a list's text and directory(name) for each
// directory line; lines it cannot read are passed over. The names lie in the text.
template <typename File, typename Directory>
void ForEachListLine(std::string_view text, File file, Directory directory) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 2;
    if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
      directory(line.substr(1, line.size() - 2));
      continue;
    }
    // "%10ld dd/mm/yyyy hh.mm name": the size may be wider than ten characters.
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) continue;
    size_t sizeEnd = line.find(' ', i);
    if (sizeEnd == std::string_view::npos || line.size() < sizeEnd + 1 + 10 + 1 + 5 + 2) continue;
    const std::string_view date = line.substr(sizeEnd + 1, 10), time = line.substr(sizeEnd + 12, 5);
    if (date[2] != '/' || date[5] != '/' || time[2] != '.' || line[sizeEnd + 11] != ' ' ||
        line[sizeEnd + 17] != ' ')
      continue;
    // The number ends at the blank found above, inside the line.
    file(line.substr(sizeEnd + 18), static_cast<int64_t>(std::strtoll(line.data() + i, nullptr, 10)));
  }
}

}  // namespace

DirectoryListFile ParseDirectoryList(const std::string& text) {
  DirectoryListFile list;
  ForEachListLine(
      text, [&](std::string_view name, int64_t size) { list.files[std::string(name)] = size; },
      [&](std::string_view name) { list.directories.insert(std::string(name)); });
  return list;
}

bool DirectoryListNamesDiffer(const std::string& dosPath, const std::vector<WalkEntry>& entries) {
  int fd = OpenRegularForReading(dosPath);
  if (fd < 0) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // Asked once per directory of an incremental run: the names are looked at where they lie in
  // the text, each kind sorted once.
  std::vector<std::string_view> files, directories;
  ForEachListLine(
      text, [&](std::string_view name, int64_t) { files.push_back(name); },
      [&](std::string_view name) { directories.push_back(name); });
  for (std::vector<std::string_view>* names : {&files, &directories}) {
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
  }
  size_t fileCount = 0, directoryCount = 0;
  for (const WalkEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // never listed
    const std::vector<std::string_view>& old = e.isDirectory ? directories : files;
    if (!std::binary_search(old.begin(), old.end(), std::string_view(e.name))) return true;
    ++(e.isDirectory ? directoryCount : fileCount);
  }
  return fileCount != files.size() || directoryCount != directories.size();
}

int WriteDirectoryList(const std::string& dosPath, const std::string& buffer) {
  return WriteWholeFile(dosPath, buffer);
}

}  // namespace vb
