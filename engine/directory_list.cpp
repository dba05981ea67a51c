#include "engine/directory_list.h"

#include <cstdio>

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

int WriteDirectoryList(const std::string& dosPath, const std::string& buffer) {
  return WriteWholeFile(dosPath, buffer);
}

}  // namespace vb
