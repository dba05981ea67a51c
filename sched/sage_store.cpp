/*
 * Finds the user's store folder from the environment or the password database, and supplies the
 * file steps for keeping data in it. An empty path stands for "no absolute base known"; the path
 * functions pass it up unchanged and MakeDirectories refuses it. Replacing a file goes through a
 * temporary one, so a failure before the rename leaves the old file as it was.
 */
#include "sched/sage_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace vb {

std::string SageHomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return {};
}

std::string XdgDirectory(const char* variable, const char* fallback) {
  if (const char* dir = std::getenv(variable); dir && *dir == '/') return dir;
  std::string home = SageHomeDirectory();
  return home.empty() ? std::string() : home + "/" + fallback;
}

std::string SageStoreDirectory() {
  std::string data = XdgDirectory("XDG_DATA_HOME", ".local/share");
  return data.empty() ? std::string() : data + "/sage";
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Parents come first: with only /a present, /a/b/c recurses to /a/b and then to /a, and makes b
  // and c on the way back. EEXIST passes because another process may make the folder between the
  // check and mkdir.
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  data.clear();
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  // The loop ends with 0 at the end of the file and -1 on an error; after an error data may hold
  // the part already read.
  return n == 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode) {
  std::random_device random;
  std::string temp = path + ".new" + std::to_string(random() % 1000000);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The umask trims the mode given to open: 0644 under umask 077 would become 0600. fchmod sets it
  // exactly.
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  if (!ok) return false;
  // The rename lasts through a crash only once its directory is flushed too. (The agent
  // library stands alone: it does not link the program's platform layer.)
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  // EINVAL comes from file systems that cannot flush a directory, and is accepted. A false result
  // from here on still leaves the new file in place.
  ok = fsync(dirFd) == 0 || errno == EINVAL;
  close(dirFd);
  return ok;
}

}  // namespace vb
