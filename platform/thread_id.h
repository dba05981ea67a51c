#pragma once
// GetCurrentThreadId: the kernel's id of the calling thread.
#include <cstdint>

namespace vb {

uint32_t CurrentThreadId();

}  // namespace vb
