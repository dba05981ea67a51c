#pragma once
// The longest name a volume's filesystem allows in one component (statvfs f_namemax).
#include <string>

namespace vb {

// For the volume holding the directory of a name (DOS or host path); 0 when it cannot be had.
unsigned long MaxNameLengthAt(const std::string& name);

}  // namespace vb
