#include "platform/unicode_case.h"

#include <locale.h>
#include <wctype.h>

namespace vb {
namespace {

// The case tables of the UTF-8 C locale, whatever locale the process runs in.
locale_t CaseLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

// Decodes one UTF-8 character at text[pos]; returns its length, 0 when the bytes are not valid.
size_t Decode(std::string_view text, size_t pos, char32_t& out) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > text.size()) return 0;
  char32_t v = len == 1 ? c : c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = static_cast<unsigned char>(text[pos + i]);
    if ((cc >> 6) != 2) return 0;
    v = (v << 6) | (cc & 0x3F);
  }
  out = v;
  return len;
}

void Encode(char32_t v, std::string& out) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

template <typename Map>
std::string MapCase(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t v;
    size_t len = Decode(text, pos, v);
    if (len == 0) {
      out += text[pos++];
      continue;
    }
    Encode(map(v), out);
    pos += len;
  }
  return out;
}

}  // namespace

std::string Utf8Upper(std::string_view text) {
  return MapCase(text, [](char32_t v) {
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(v), CaseLocale()));
  });
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Two ASCII names compare by ASCII case alone. A name with any other byte takes the full
  // mapping: some characters outside ASCII lowercase into it (the Kelvin sign to 'k', a dotted
  // capital I to 'i').
  auto ascii = [](std::string_view s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  };
  if (ascii(a) && ascii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  auto lower = [](char32_t v) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(v), CaseLocale()));
  };
  return MapCase(a, lower) == MapCase(b, lower);
}

}  // namespace vb
