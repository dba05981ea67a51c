/*
 * Narrows the id from gettid to 32 unsigned bits.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace vb {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

}  // namespace vb
