/*
 * Closes the descriptor held so far before taking the new one.
 */
#include "platform/dir_handle.h"

#include <unistd.h>

namespace vb {

void DirHandle::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

}  // namespace vb
