#include "engine/directory_filter.h"

#include <string>

#include "platform/name_encoding.h"
#include "platform/unicode_case.h"

namespace vb {

bool IsExcludedDirectory(std::string_view carried, std::string_view excludeDirs) {
  // The user names the folder by its real name ("Re: invoice"), the walk by its carried one.
  const std::string host = HostNameOf(carried);
  const std::string_view name = host;
  if (name.size() >= 3 && SameNameIgnoringCase(name.substr(0, 3), "BAK")) return true;
  if (SameNameIgnoringCase(name, "RECYCLED")) return true;
  std::string_view text = excludeDirs.substr(0, 511);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    if (SameNameIgnoringCase(text.substr(pos, end - pos), name)) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace vb
