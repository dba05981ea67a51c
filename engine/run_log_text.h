#pragma once
// The texts of the log lines that the engine adds beside the report lines.
#include <string>

namespace vb {

// "Not backed up: <path> : <why>", with control characters of the path shown as '?'.
std::string NotBackedUpLine(const std::string& path, const std::string& why);

}  // namespace vb
