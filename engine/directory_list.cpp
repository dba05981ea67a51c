#include "engine/directory_list.h"

#include <cstdio>

#include "platform/run_fs.h"

namespace vb {

void AppendDirListEntry(std::string& buffer, const std::string& name, bool isDirectory,
                        uint64_t size, int64_t creationTime) {
  if (name.empty() || name[0] == '.') return;
  if (isDirectory) {
    buffer += "[" + name + "]\r\n";
    return;
  }
  LocalDateTime t = LocalDateTimeOf(creationTime);
  char head[64];
  std::snprintf(head, sizeof head, "%10ld %2.2d/%2.2d/%4.4d %2.2d.%2.2d ",
                static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(size))), t.day,
                t.month, t.year, t.hour, t.minute);
  buffer += head;
  buffer += name;
  buffer += "\r\n";
}

int WriteDirectoryList(const std::string& dosPath, const std::string& buffer) {
  std::optional<std::string> host = ResolveDosPath(dosPath);
  if (!host) return kErrorPathNotFound;
  return WriteWholeFile(*host, buffer);
}

}  // namespace vb
