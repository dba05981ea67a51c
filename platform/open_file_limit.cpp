/*
 * Asks the system for the soft descriptor limit and reports failure and infinity alike as 0.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

namespace vb {

size_t OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace vb
