/*
 * Keeps runs apart with an flock on an open descriptor. The file itself stays behind after
 * Release, and its mere existence blocks nobody: the kernel drops the lock once the descriptor is
 * closed, also at process exit.
 */
#include "platform/run_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/make_dirs.h"
#include "platform/settings_store.h"

namespace vb {

std::string RunLockPath() {
  const char* config = std::getenv("VELTBACK_CONFIG");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty VELTBACK_CONFIG counts as unset, and a relative XDG_RUNTIME_DIR is ignored.
  if ((!config || !*config) && runtime && runtime[0] == '/')
    return std::string(runtime) + "/Kelvane-VeltBack.lock";
  return SettingsFilePath() + ".lock";
}

RunLock::~RunLock() { Release(); }

bool RunLock::TryAcquire(const std::string& path) {
  if (fd_ >= 0) return true;
  MakeDirectories(ParentFolder(path));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void RunLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

}  // namespace vb
