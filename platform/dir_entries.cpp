#include "platform/dir_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace vb {

bool ForEachDirectoryEntry(int dir, const std::function<void(const char* name, unsigned char type)>& entry,
                           ListThrough through) {
  const bool own = through == ListThrough::kOwnDescriptor;
  int fd = own ? openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dir;
  if (fd < 0) return false;
  if (!own && lseek(fd, 0, SEEK_SET) != 0) return false;
  // Room for a few hundred entries a read: a directory of a backup tree is most often read whole
  // by the first call, and the second says that it ends.
  constexpr size_t kBufferSize = 32 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  bool ok = true;
  for (;;) {
    ssize_t n = getdents64(fd, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      entry(name, d->d_type);
    }
  }
  const int err = errno;
  if (own) close(fd);
  if (!ok) errno = err;
  return ok;
}

}  // namespace vb
