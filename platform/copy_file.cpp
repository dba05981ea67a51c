#include "platform/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/test_seams.h"

namespace vb {
namespace {

// The first error seen; later clean-up must not overwrite it.
int Fail(int error, int fd, int dir, const std::string& temp) {
  if (fd >= 0) close(fd);
  if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
  return error ? error : EIO;
}

}  // namespace

int CopyFile(const std::string& source, const std::string& destination, const std::atomic<bool>* stop) {
  std::optional<ResolvedName> to = ResolveName(destination);
  if (!to) return ENOENT;
  int in = OpenRegularForReading(source);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0) {
    int e = errno;
    close(in);
    return e;
  }
  std::string temp;
  int out = CreateTempBeside(to->dir, to->rest, temp);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  std::vector<char> buffer(1 << 19);
  // Up to the size the file had when it was opened: a file that keeps growing still ends.
  uint64_t left = static_cast<uint64_t>(st.st_size);
  while (left > 0) {
    if (stop && stop->load()) {
      close(in);
      return Fail(ECANCELED, out, to->dir, temp);
    }
    ssize_t n = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(in);
      return Fail(e, out, to->dir, temp);
    }
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
    if (int e = WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      close(in);
      return Fail(e, out, to->dir, temp);
    }
  }
  close(in);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // The permission bits only: a copy belongs to whoever runs the copy, so a setuid, setgid or
  // sticky bit of another user's file must never come with it.
  if (fchmod(out, st.st_mode & 0777) != 0 || fsync(out) != 0 || futimens(out, times) != 0)
    return Fail(errno, out, to->dir, temp);
  if (close(out) != 0) return Fail(errno, -1, to->dir, temp);
  PassTestPoint("copy");
  if (renameat(to->dir, temp.c_str(), to->dir, to->rest.c_str()) != 0) return Fail(errno, -1, to->dir, temp);
  SyncDirectoryOf(destination);
  return 0;
}

}  // namespace vb
