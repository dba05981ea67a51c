#pragma once
// How many files the process may hold open at once.
#include <cstddef>

namespace vb {

// The soft limit on open descriptors (RLIMIT_NOFILE); 0 when there is none.
size_t OpenFileLimit();

}  // namespace vb
