#pragma once
// The program's code page is UTF-8: names are the host names' bytes.
#include <string>
#include <string_view>

namespace vb {

// Every byte below 0x80.
bool IsPlainAscii(std::string_view name);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view name);

// The bytes of the character that begins at `at`: the length of a well-formed UTF-8 sequence,
// else 1 (a byte that is not UTF-8 is a character of its own). A wildcard '?' takes this much.
size_t Utf8CharLength(std::string_view text, size_t at);

// A ZIP entry name sets the UTF-8 flag (bit 11) when it is valid UTF-8 and not plain ASCII.
bool NeedsUtf8Flag(std::string_view name);

// Whether a DOS path can carry a host file name as it stands: none of '\', ':', '*', '?', '"',
// '<', '>', '|' or a control character, and not empty.
bool DosPathCarries(std::string_view name);

// A host name as a DOS path carries it: each character that a DOS path cannot hold as it is
// ('\', ':', '*', '?', '"', '<', '>', '|', a control character) becomes the private-use
// character U+F000 plus its code; every other byte, valid UTF-8 or not, stays as it is, but for
// the 0xEF of a host name's own private-use sequence of that kind, carried as U+F0EF, so that
// HostNameOf gives back every host name exactly.
std::string CarriedName(std::string_view hostName);

// The host name behind a carried name: each U+F000 form of those characters turned back.
std::string HostNameOf(std::string_view carriedName);

// CarriedName for each component of a '/'-separated path.
std::string CarriedPath(std::string_view hostPath);

// A name or pattern that a user typed or a list file holds, as a DOS path carries it: '/' and
// '\' still separate its components, '*' and '?' are still wildcards and a drive letter's colon
// at the start stays; every other character goes as CarriedName carries it, so that a line
// "Meeting 10:30.txt" or "x|y.txt" finds the file of that name.
std::string CarriedTypedName(std::string_view typed);

// A DOS path or name as the user is shown it: the real characters, control characters as '?'.
std::string ShownName(std::string_view carriedText);

// The text with each control character (below 0x20, and 0x7F) shown as '?', for a terminal or a
// log line: no file name can steer what shows it.
std::string WithControlsShown(std::string_view text);

}  // namespace vb
