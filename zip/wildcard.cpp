#include "zip/wildcard.h"

#include <cctype>

#include "platform/name_encoding.h"

namespace vb {
namespace {

inline int Up(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// One bracketed set at p (just after '['): whether c is in it, and where the pattern goes on.
// False with end = npos when the set has no closing ']'.
bool MatchSet(std::string_view p, size_t start, char c, size_t& end) {
  size_t i = start;
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  int uc = Up(c);
  while (i < p.size() && (p[i] != ']' || first)) {
    char lo = p[i];
    if (lo == '\\') {
      if (++i >= p.size()) break;
      lo = p[i];
    }
    first = false;
    ++i;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      char hi = p[i + 1];
      i += 2;
      if (hi == '\\') {
        if (i >= p.size()) break;
        hi = p[i++];
      }
      // Ranges are compared as signed characters after upper-casing.
      signed char slo = static_cast<signed char>(Up(lo)), shi = static_cast<signed char>(Up(hi));
      signed char sc = static_cast<signed char>(uc);
      if (sc >= slo && sc <= shi) found = true;
    } else if (Up(lo) == uc) {
      found = true;
    }
  }
  if (i >= p.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = i + 1;
  return found != negate;
}

// The length of the single-character element at pi and whether it accepts c; 0 when the
// element can match nothing at all (an unclosed set, a '\' at the end).
size_t MatchOne(std::string_view p, size_t pi, char c, bool& accepts) {
  if (p[pi] == '?') {
    accepts = true;
    return 1;
  }
  if (p[pi] == '[') {
    size_t end;
    accepts = MatchSet(p, pi + 1, c, end);
    return end == std::string_view::npos ? 0 : end - pi;
  }
  size_t at = pi;
  if (p[pi] == '\\' && ++at >= p.size()) return 0;
  accepts = Up(p[at]) == Up(c);
  return at - pi + 1;
}

// A trailing "*.*" also matches names without a dot, so it is the same as a trailing "*".
std::string_view TrimStarDotStar(std::string_view p) {
  if (p.size() < 3 || p.substr(p.size() - 3) != "*.*") return p;
  size_t slashes = 0;
  for (size_t i = p.size() - 3; i > 0 && p[i - 1] == '\\'; --i) ++slashes;
  return slashes % 2 ? p : p.substr(0, p.size() - 2);
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view p = TrimStarDotStar(pattern);
  // Each element other than '*' takes one character, so on a mismatch it is enough to let the
  // last '*' take one character more: linear in most cases, never exponential.
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < name.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      starP = pi;
      starN = ni;
      continue;
    }
    bool accepts = false;
    size_t length = pi < p.size() ? MatchOne(p, pi, name[ni], accepts) : 1;
    if (pi < p.size() && length == 0) return false;
    if (pi < p.size() && accepts) {
      // '?' takes a whole character: a name is UTF-8, and a carried character is three bytes.
      ni += p[pi] == '?' ? Utf8CharLength(name, ni) : 1;
      pi += length;
    } else if (starP != std::string_view::npos) {
      pi = starP;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

size_t FindWildcard(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (pattern[i] == '*' || pattern[i] == '?' || pattern[i] == '[') return i;
  }
  return std::string_view::npos;
}

}  // namespace vb
