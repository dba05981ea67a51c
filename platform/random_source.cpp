#include "platform/random_source.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace vb {

uint32_t RandomNumber() {
  uint32_t value;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // Early in boot the pool may not be ready: the clock's nanoseconds mixed with the process.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                   static_cast<uint64_t>(getpid()) << 20 ^ static_cast<uint64_t>(now.tv_sec);
  return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace vb
