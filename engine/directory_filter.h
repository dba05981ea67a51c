#pragma once
// Which directories a walk leaves out.
#include <string>
#include <string_view>

namespace vb {

// TRUE when the directory name is excluded: it begins with BAK (every job's destination root is
// BAK_ and a letter), it is RECYCLED, or it equals one of the ';'-separated entries of
// excludeDirs as a whole (case-blind, not trimmed, not patterns; at most 511 characters read).
// The name is a carried one (a DOS path component); it is compared by its real characters.
bool IsExcludedDirectory(std::string_view name, std::string_view excludeDirs);

}  // namespace vb
