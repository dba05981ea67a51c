#include "platform/name_encoding.h"

#include <cctype>
#include <cstdint>

namespace vb {

bool IsPlainAscii(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= name.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(name[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

size_t Utf8CharLength(std::string_view text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size() || !IsValidUtf8(text.substr(at, length))) return 1;
  return length;
}

bool NeedsUtf8Flag(std::string_view name) { return !IsPlainAscii(name) && IsValidUtf8(name); }

namespace {

bool NeedsCarrying(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DosPathCarries(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (NeedsCarrying(c)) return false;
  return true;
}

namespace {

// U+F000 + c in UTF-8 is EF, 80 | (c >> 6), 80 | (c & 3F). The characters carried are below 0x80,
// so their second byte is 0x80 or 0x81. A host name that holds such a sequence itself has its
// 0xEF carried as U+F0EF (EF 83 AF), so that no host name is ever taken for another.
void AppendCarried(std::string& out, unsigned char c) {
  const unsigned code = 0xF000u + c;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// The byte that the carried form at `at` stands for, or -1 where none begins.
int CarriedByteAt(std::string_view s, size_t at) {
  if (at + 2 >= s.size() || s[at] != '\xEF') return -1;
  unsigned char b1 = static_cast<unsigned char>(s[at + 1]);
  unsigned char b2 = static_cast<unsigned char>(s[at + 2]);
  if (b1 == 0x83 && b2 == 0xAF) return 0xEF;
  if ((b1 != 0x80 && b1 != 0x81) || (b2 & 0xC0) != 0x80) return -1;
  unsigned char c = static_cast<unsigned char>(((b1 & 1) << 6) | (b2 & 0x3F));
  return NeedsCarrying(c) ? c : -1;
}

}  // namespace

std::string CarriedName(std::string_view hostName) {
  // Most names carry nothing: no byte to carry and no 0xEF that could begin a carried form.
  bool plain = true;
  for (unsigned char c : hostName)
    if (NeedsCarrying(c) || c == 0xEF) {
      plain = false;
      break;
    }
  if (plain) return std::string(hostName);
  std::string out;
  out.reserve(hostName.size());
  for (size_t i = 0; i < hostName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(hostName[i]);
    if (NeedsCarrying(c) || CarriedByteAt(hostName, i) >= 0)
      AppendCarried(out, c);
    else
      out += hostName[i];
  }
  return out;
}

std::string HostNameOf(std::string_view carriedName) {
  // Every carried form begins with 0xEF: a name without one is its own host name.
  if (carriedName.find('\xEF') == std::string_view::npos) return std::string(carriedName);
  std::string out;
  out.reserve(carriedName.size());
  for (size_t i = 0; i < carriedName.size(); ++i) {
    if (int c = CarriedByteAt(carriedName, i); c >= 0) {
      out += static_cast<char>(c);
      i += 2;
    } else {
      out += carriedName[i];
    }
  }
  return out;
}

std::string CarriedPath(std::string_view hostPath) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t end = hostPath.find('/', pos);
    out += CarriedName(hostPath.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return out;
    out += '/';
    pos = end + 1;
  }
}

std::string CarriedTypedName(std::string_view typed) {
  std::string out;
  size_t pos = 0;
  if (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0]))) {
    out.append(typed.substr(0, 2));
    pos = 2;
  }
  while (pos <= typed.size()) {
    size_t end = typed.find_first_of("/\\*?", pos);
    if (end == std::string_view::npos) end = typed.size();
    out += CarriedName(typed.substr(pos, end - pos));
    if (end < typed.size()) out += typed[end];
    pos = end + 1;
  }
  return out;
}

std::string ShownName(std::string_view carriedText) { return WithControlsShown(HostNameOf(carriedText)); }

std::string WithControlsShown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

}  // namespace vb
