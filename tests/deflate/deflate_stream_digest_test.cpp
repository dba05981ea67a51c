// The streams themselves, pinned: every level's output on generated inputs against the size and
// CRC-32 recorded from the deflater as designed. The plain matcher test pins the matches; this
// also pins the block ends, the code lengths, the header and every bit of the coding, so that a
// faster implementation of any part must give the same archives byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include "tests/deflate/deflate_harness.h"

namespace vbtest {
namespace {

// Words of two to four syllables, picked with a strongly skewed choice, as in prose.
Bytes Prose(size_t size, uint32_t seed) {
  static const char* const syllables[] = {"ba", "ck", "up", "ar", "chi", "ve", "di", "rec", "to",
                                          "ry", "fi", "le", "com", "pre", "ss", "ed", "win", "dow",
                                          "ma", "tch", "en", "try", "he", "ad", "er", "dri", "lev",
                                          "el", "blo", "ock", "st", "or", "th", "an", "is", "on"};
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) {
    std::string w;
    for (int n = 2 + static_cast<int>(rng() % 3); n > 0; --n) w += syllables[rng() % 36];
    words.push_back(w);
  }
  std::uniform_real_distribution<double> u(0, 1);
  Bytes out;
  int column = 0;
  while (out.size() < size) {
    double x = u(rng);
    const std::string& w = words[static_cast<size_t>(x * x * x * 600)];
    out.insert(out.end(), w.begin(), w.end());
    column += static_cast<int>(w.size()) + 1;
    if (rng() % 17 == 0) out.push_back(',');
    if (column > 72) {
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(rng() % 11 == 0 ? '.' : ' ');
    }
  }
  out.resize(size);
  return out;
}

// Lines of a program's source: indentation, names, numbers and punctuation.
Bytes Source(size_t size, uint32_t seed) {
  static const char* const names[] = {"count", "buffer", "size", "index", "result", "entry",
                                      "window", "length", "offset", "value", "next", "table"};
  std::mt19937 rng(seed);
  Bytes out;
  auto put = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
  while (out.size() < size) {
    put(std::string(2 * (rng() % 4), ' '));
    std::string a = names[rng() % 12], b = names[rng() % 12];
    switch (rng() % 4) {
      case 0: put("if (" + a + " < " + b + ") " + a + " = " + std::to_string(rng() % 1000) + ";\n"); break;
      case 1: put(a + "[" + b + "] += " + std::to_string(rng() % 64) + ";\n"); break;
      case 2: put("for (int " + a + " = 0; " + a + " < " + b + "; ++" + a + ") {\n"); break;
      default: put("}\n"); break;
    }
  }
  out.resize(size);
  return out;
}

// Records of a binary file: growing addresses, small counts, flags, zero padding, now and then
// a random stretch.
Bytes Records(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t address = 0x400000;
  while (out.size() < size) {
    address += 4 * (rng() % 40);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(address >> (8 * k)));
    out.push_back(static_cast<uint8_t>(rng() % 8));
    out.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 0x80 : 0));
    out.insert(out.end(), 2 + rng() % 6, 0);
    if (rng() % 50 == 0) {
      for (int n = static_cast<int>(rng() % 300); n > 0; --n) out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

// Runs of one byte of every length from 1 to 700, so that matches reach 258 and go on.
Bytes Runs() {
  Bytes out;
  for (int n = 1; n <= 700; n += 7) out.insert(out.end(), static_cast<size_t>(n), static_cast<uint8_t>('a' + n % 26));
  return out;
}

// Byte i appears Fibonacci(i + 1) times, shuffled: codes must be cut to 15 bits.
Bytes Skewed() {
  Bytes out;
  uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 25; ++symbol) {
    out.insert(out.end(), a, static_cast<uint8_t>(symbol * 5 + 2));
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(5));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Many small entries of every kind, as a tree of small files gives them, one after the other
// through one deflater.
std::vector<Bytes> SmallEntries() {
  std::vector<Bytes> entries;
  std::mt19937 rng(21);
  for (int i = 0; i < 120; ++i) {
    size_t size = 1 + rng() % (i % 3 == 0 ? 200 : 12000);
    switch (i % 4) {
      case 0: entries.push_back(Prose(size, 100 + i)); break;
      case 1: entries.push_back(Source(size, 200 + i)); break;
      case 2: entries.push_back(Records(size, 300 + i)); break;
      default: entries.push_back(RandomBytes(size, 400 + i)); break;
    }
  }
  return entries;
}

struct Digest {
  uint64_t size;
  uint32_t crc;
  bool operator==(const Digest&) const = default;
};

struct Expected {
  const char* name;
  Digest levels[9];
};

// Recorded from the deflater as designed. A deliberate change of the streams must come with
// new figures; the test prints them.
const Expected kExpected[] = {
    {"empty",
     {{1, 0xD202EF8D}, {1, 0xD202EF8D}, {1, 0xD202EF8D},
      {1, 0xD202EF8D}, {1, 0xD202EF8D}, {1, 0xD202EF8D},
      {1, 0xD202EF8D}, {1, 0xD202EF8D}, {1, 0xD202EF8D}}},
    {"one",
     {{2, 0x77FD5A48}, {2, 0x77FD5A48}, {2, 0x77FD5A48},
      {2, 0x77FD5A48}, {2, 0x77FD5A48}, {2, 0x77FD5A48},
      {2, 0x77FD5A48}, {2, 0x77FD5A48}, {2, 0x77FD5A48}}},
    {"prose",
     {{143736, 0x6FFFA883}, {134622, 0xCB33E621}, {124238, 0x2F4C710E},
      {120180, 0x9F51FB60}, {114112, 0xF522D6B6}, {109316, 0x3D7D98FA},
      {107579, 0x39058ED8}, {106760, 0xFFD9DC65}, {106760, 0xFFD9DC65}}},
    {"source",
     {{62787, 0x6F6ABA73}, {56402, 0x82177ECA}, {47268, 0xD84A93A2},
      {49018, 0x684D2EE3}, {45476, 0xD1BC11B7}, {38496, 0x21350DAF},
      {35979, 0x55B9D953}, {35332, 0x79F92917}, {35168, 0x94A659A2}}},
    {"records",
     {{164447, 0x0480B9CF}, {161703, 0xEA9CA35C}, {159701, 0x8C7271C7},
      {158084, 0x45C464D5}, {156734, 0x6C242FFF}, {156632, 0xD221A3B7},
      {156644, 0x251F149A}, {156651, 0x2BC16383}, {156660, 0xC9173D7F}}},
    {"random",
     {{100021, 0x867B5BEF}, {100021, 0x4635CB9A}, {100021, 0x4635CB9A},
      {100021, 0x22A5F648}, {100021, 0x22A5F648}, {100021, 0x22A5F648},
      {100021, 0x22A5F648}, {100021, 0x22A5F648}, {100021, 0x22A5F648}}},
    {"random-small",
     {{3001, 0x4F771AC6}, {3001, 0x4F771AC6}, {3001, 0x4F771AC6},
      {3001, 0x4F771AC6}, {3001, 0x4F771AC6}, {3001, 0x4F771AC6},
      {3001, 0x4F771AC6}, {3001, 0x4F771AC6}, {3001, 0x4F771AC6}}},
    {"random-small-pipe",
     {{3006, 0x9153C47C}, {3006, 0x9153C47C}, {3006, 0x9153C47C},
      {3006, 0x9153C47C}, {3006, 0x9153C47C}, {3006, 0x9153C47C},
      {3006, 0x9153C47C}, {3006, 0x9153C47C}, {3006, 0x9153C47C}}},
    {"runs",
     {{539, 0xE3663E1B}, {536, 0xB5B3C0CE}, {532, 0x7E550D91},
      {377, 0xAB5187ED}, {388, 0xAF4BEFCF}, {393, 0x509A01D1},
      {389, 0xEE499D47}, {276, 0x1FB27F7A}, {262, 0x78B26E62}}},
    {"skewed",
     {{84445, 0x0C2CBE17}, {82616, 0x38303784}, {80320, 0xE99C50EC},
      {79885, 0xED43DCF8}, {78123, 0xE2FCCE64}, {76132, 0x9864DD08},
      {75423, 0xD0138439}, {74754, 0xD2FBD891}, {74678, 0x44B63364}}},
    {"mixed",
     {{1308164, 0xCA15683C}, {1260153, 0xBE10CAE2}, {1198268, 0x9562E52F},
      {1181211, 0x3637E7E9}, {1153171, 0x1184E23D}, {1121883, 0xF923FA3F},
      {1109608, 0x81F29F21}, {1104252, 0xA72AA9C4}, {1103888, 0x629895C2}}},
    {"small-entries",
     {{253666, 0x6843FB2A}, {249119, 0xD93B8C32}, {245012, 0x1F3C7944},
      {242751, 0x5E2F1AB6}, {240623, 0xB95B1DA9}, {239913, 0x69592F0D},
      {239691, 0x7B38C9D0}, {239606, 0x33D8A69A}, {239607, 0xF554AC15}}},
};

Digest DigestOf(vb::Deflater& deflater, const std::vector<Bytes>& entries, int level, bool seekable) {
  Bytes all;
  for (const Bytes& e : entries) {
    Deflated d = DeflateBytes(deflater, e, level, seekable);
    EXPECT_EQ(d.result.code, 0);
    all.insert(all.end(), d.bytes.begin(), d.bytes.end());
    all.push_back(static_cast<uint8_t>(d.result.method));
  }
  return {all.size(), Crc32(all)};
}

TEST(DeflateStreams, EveryLevelWritesTheRecordedStreams) {
  struct Sample {
    const char* name;
    std::vector<Bytes> entries;
    bool seekable;
  };
  const Bytes prose = Prose(400000, 1);
  std::vector<Sample> samples;
  samples.push_back({"empty", {Bytes{}}, true});
  samples.push_back({"one", {Bytes{'q'}}, true});
  samples.push_back({"prose", {prose}, true});
  samples.push_back({"source", {Source(250000, 2)}, true});
  samples.push_back({"records", {Records(300000, 3)}, true});
  samples.push_back({"random", {RandomBytes(100000, 4)}, true});
  samples.push_back({"random-small", {RandomBytes(3000, 5)}, true});
  samples.push_back({"random-small-pipe", {RandomBytes(3000, 5)}, false});
  samples.push_back({"runs", {Runs()}, true});
  samples.push_back({"skewed", {Skewed()}, true});
  // Over 3 MiB: the window slides many times and the data changes character between blocks.
  samples.push_back({"mixed",
                     {Join({Prose(900000, 6), Records(700000, 7), RandomBytes(300000, 8), Bytes(80000, 0),
                            Source(600000, 9), prose})},
                     true});
  samples.push_back({"small-entries", SmallEntries(), true});

  vb::Deflater deflater;  // one for everything, as in a run
  std::string table;
  bool allEqual = true;
  for (const Sample& s : samples) {
    const Expected* expected = nullptr;
    for (const Expected& e : kExpected) {
      if (s.name == std::string(e.name)) expected = &e;
    }
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\",\n     {", s.name);
    table += line;
    for (int level = 1; level <= 9; ++level) {
      Digest d = DigestOf(deflater, s.entries, level, s.seekable);
      std::snprintf(line, sizeof line, "%s{%" PRIu64 ", 0x%08X}",
                    level == 1 ? "" : level % 3 == 1 ? ",\n      " : ", ", d.size, d.crc);
      table += line;
      bool equal = expected != nullptr && expected->levels[level - 1] == d;
      EXPECT_TRUE(equal) << s.name << " at level " << level << ": " << d.size << " bytes, CRC "
                         << std::hex << d.crc;
      allEqual = allEqual && equal;
    }
    table += "}},\n";
  }
  if (!allEqual) std::printf("The streams now:\n%s", table.c_str());
}

}  // namespace
}  // namespace vbtest
