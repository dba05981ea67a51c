// The CRC-32 paths against each other: whatever CrcUpdate picks on this processor (carry-less
// multiplication or the tables) must give the byte-at-a-time value for every length and
// alignment, and for any register carried in from an earlier block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zip/crc32.h"

namespace vb {
namespace {

// The plain bitwise definition: reflected polynomial 0xEDB88320, one bit at a time.
uint32_t BitwiseUpdate(uint32_t reg, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    reg ^= data[i];
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
  }
  return reg;
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 0x9E3779B9u;
  for (uint8_t& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

TEST(Crc32Paths, AgreeOnEveryLengthAndAlignment) {
  std::printf("carry-less multiplication: %s\n", CrcUsesClmul() ? "used" : "not available");
  const std::vector<uint8_t> data = Pattern(4096 + 64);
  const uint32_t registers[] = {0xFFFFFFFFu, 0u, 0x12345678u};
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t size = 0; size <= 600; ++size) {
      for (uint32_t reg : registers) {
        uint32_t expect = BitwiseUpdate(reg, data.data() + offset, size);
        ASSERT_EQ(CrcUpdate(reg, data.data() + offset, size), expect) << "offset " << offset << " size " << size;
        ASSERT_EQ(CrcUpdateTable(reg, data.data() + offset, size), expect) << "offset " << offset << " size " << size;
      }
    }
  }
  for (size_t size : {1023u, 1024u, 4095u, 4096u}) {
    EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data.data() + 3, size), BitwiseUpdate(0xFFFFFFFFu, data.data() + 3, size));
  }
}

TEST(Crc32Paths, AgreeOnLongInputsInUnevenPieces) {
  const std::vector<uint8_t> data = Pattern(3 << 20);
  const uint32_t whole = CrcUpdateTable(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data.data(), data.size()), whole);
  // The engine feeds the CRC in reads of any size; every split must give the same register.
  uint32_t reg = 0xFFFFFFFFu;
  size_t pos = 0;
  for (size_t step = 1; pos < data.size(); step = step * 7 % 70001 + 1) {
    size_t n = std::min(step, data.size() - pos);
    reg = CrcUpdate(reg, data.data() + pos, n);
    pos += n;
  }
  EXPECT_EQ(reg, whole);
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

}  // namespace
}  // namespace vb
