#include "engine/directory_list.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
  DirectoryListFile old = ParseDirectoryList(text);
  size_t files = 0, directories = 0;
  for (const WalkEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // never listed
    if (e.isDirectory ? !old.directories.count(e.name) : !old.files.count(e.name)) return true;
    ++(e.isDirectory ? directories : files);
  }
  return files != old.files.size() || directories != old.directories.size();
}

int WriteDirectoryList(const std::string& dosPath, const std::string& buffer) {
  return WriteWholeFile(dosPath, buffer);
}

}  // namespace vb
