#pragma once
// How many cores the process may run on.

namespace vb {

// The CPUs of the process's affinity mask; at least 1.
int UsableCores();

// A thread count as the settings give it: 0 means every usable core; never below 1.
int ThreadCountOf(int setting);

}  // namespace vb
