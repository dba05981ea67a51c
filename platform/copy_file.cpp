#include "platform/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/test_seam.h"
#include "platform/thread_id.h"

namespace vb {
namespace {

// The first error seen; later clean-up must not overwrite it.
int Fail(int error, int fd, const std::string& temp) {
  if (fd >= 0) close(fd);
  if (!temp.empty()) unlink(temp.c_str());
  return error ? error : EIO;
}

}  // namespace

int CopyFile(const std::string& source, const std::string& destination, const std::atomic<bool>* stop) {
  std::optional<std::string> to = HostPathOf(destination);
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
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".~vb%lu.%d", static_cast<unsigned long>(CurrentThreadId()), attempt);
    temp = *to + suffix;
    out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  std::vector<char> buffer(1 << 19);
  uint64_t left = static_cast<uint64_t>(st.st_size);
  while (left > 0) {
    if (stop && stop->load()) {
      close(in);
      return Fail(ECANCELED, out, temp);
    }
    ssize_t n = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(in);
      return Fail(e, out, temp);
    }
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        close(in);
        return Fail(e, out, temp);
      }
      done += w;
    }
  }
  close(in);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || fsync(out) != 0 || futimens(out, times) != 0)
    return Fail(errno, out, temp);
  if (close(out) != 0) return Fail(errno, -1, temp);
  PassTestPoint("copy");
  if (rename(temp.c_str(), to->c_str()) != 0) return Fail(errno, -1, temp);
  SyncDirectoryOf(*to);
  return 0;
}

}  // namespace vb
