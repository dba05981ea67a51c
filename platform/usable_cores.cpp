/*
 * Counts the CPUs the calling thread may run on, falling back to 1 when the mask cannot be read.
 */
#include "platform/usable_cores.h"

#include <sched.h>

namespace vb {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

int ThreadCountOf(int setting) {
  if (setting == 0) return UsableCores();
  return setting < 1 ? 1 : setting;
}

}  // namespace vb
