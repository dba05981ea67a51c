#pragma once
// The string table: tool tip texts keyed by control id, and the program's other strings.
#include <string>

namespace vb::res {

// The string with this number; empty when the table has none.
std::string LoadString(int id);

}  // namespace vb::res
