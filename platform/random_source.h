#pragma once
// Numbers no other process can foresee, for names that must not be guessed.
#include <cstdint>

namespace vb {

// A number from the system's random source (getrandom), else from the clock and the process.
uint32_t RandomNumber();

}  // namespace vb
