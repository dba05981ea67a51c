/*
 * Resolves a name and asks statvfs for the component limit there.
 */
#include "platform/name_limit.h"

#include <sys/statvfs.h>

#include <optional>

#include "platform/file_io.h"
#include "platform/host_path.h"

namespace vb {

unsigned long MaxNameLengthAt(const std::string& name) {
  std::optional<ResolvedName> where = ResolveName(name);
  if (!where) return 0;
  const std::string path = where->Path();
  struct statvfs vfs;
  // A name that does not exist yet fails the first call; its directory then answers for it.
  if (statvfs(path.c_str(), &vfs) != 0 && statvfs(DirectoryOf(path).c_str(), &vfs) != 0) return 0;
  return vfs.f_namemax;
}

}  // namespace vb
