#pragma once
// The engine's wildcard matcher: '?', '*', sets in brackets and '\' escapes, case ignored.
#include <string_view>

namespace vb {

// Whether the pattern matches the whole name. "*.*" also matches a name without a dot.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The position of the first '*', '?' or '[' not escaped by '\', or npos.
size_t FindWildcard(std::string_view pattern);

}  // namespace vb
