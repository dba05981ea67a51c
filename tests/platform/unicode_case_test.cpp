#include "platform/unicode_case.h"

#include <gtest/gtest.h>

namespace vb {
namespace {

struct NamePair {
  const char* a;
  const char* b;
  bool same;
};

TEST(UnicodeCase, NamesCompareWithoutRegardToCase) {
  const NamePair cases[] = {
      {"RECYCLED", "Recycled", true},
      {"bak", "BAK", true},
      {"Debug", "debug1", false},       // lengths differ
      {"TMP2", "tmp3", false},
      {"a[b]", "A[B]", true},           // only letters change case
      {"@", "`", false},                // neighbours of the letters stay apart
      {"[", "{", false},
      {"\xC3\x84" "rger", "\xC3\xA4" "RGER", true},  // Ärger, ärger
      {"\xE2\x84\xAA", "k", true},      // the Kelvin sign lowercases to k
      {"\xE2\x84\xAA" "elvin", "KELVIN", true},
      {"\xC4\xB0", "i", true},          // a dotted capital I lowercases to i
      {"\xFF", "\xFF", true},           // bytes that are not UTF-8 compare as they are
      {"\xFF", "\xFE", false},
  };
  for (const NamePair& c : cases)
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace vb
