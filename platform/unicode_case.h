#pragma once
// Case of UTF-8 names: the program's code page is UTF-8, and case never matters when a name is
// looked up.
#include <string>
#include <string_view>

namespace vb {

// The text with every letter in upper case (Unicode-aware; bytes that are not valid UTF-8 stay).
std::string Utf8Upper(std::string_view text);

// Whether two names are equal without regard to case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vb
