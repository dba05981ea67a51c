#pragma once
// The program's code page is UTF-8: names are the host names' bytes.
#include <string>
#include <string_view>

namespace vb {

// Every byte below 0x80.
bool IsPlainAscii(std::string_view name);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view name);

// A ZIP entry name sets the UTF-8 flag (bit 11) when it is valid UTF-8 and not plain ASCII.
bool NeedsUtf8Flag(std::string_view name);

// Whether a DOS path can carry a host file name: none of '\', ':', '*', '?', '"', '<', '>',
// '|' or a control character, and not empty.
bool DosPathCarries(std::string_view name);

// The text with each control character (below 0x20, and 0x7F) shown as '?', for a terminal or a
// log line: no file name can steer what shows it.
std::string WithControlsShown(std::string_view text);

}  // namespace vb
