/*
 * Keeps one append-only descriptor, exclusively locked, from a successful Open until Close, the
 * next Open or destruction.
 */
#include "platform/log_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace vb {

LogWriter::~LogWriter() { Close(); }

bool LogWriter::Open(const std::string& hostPath, bool truncate) {
  Close();
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The file is emptied only once the lock is held: O_TRUNC in open would wipe a log another
  // process is still writing.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
    int err = errno;
    close(fd);
    errno = err;
    return false;
  }
  fd_ = fd;
  return true;
}

bool LogWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  return WriteAll(fd_, bytes.data(), bytes.size()) == 0;
}

void LogWriter::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace vb
