#pragma once
// The fixed alphabets of the deflate format (RFC 1951): length and distance codes with their
// base values and extra bits, the order of the code length code, and the fixed codes.
// Everything here is computed at compile time.
#include <array>
#include <cstdint>

namespace vb::deflate {

inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 258;
inline constexpr int kLiteralCodes = 286;  // 0-255 literals, 256 end of block, 257-285 lengths
inline constexpr int kLengthCodes = 29;
inline constexpr int kDistanceCodes = 30;
inline constexpr int kCodeLengthCodes = 19;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxCodeBits = 15;
inline constexpr int kMaxCodeLengthBits = 7;

inline constexpr std::array<uint8_t, kLengthCodes> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the code length code's lengths are sent.
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeTables {
  std::array<uint8_t, 256> lengthCode{};     // match length - 3 -> length code (0 .. 28)
  std::array<uint16_t, kLengthCodes> lengthBase{};  // first match length - 3 of each code
  std::array<uint8_t, 512> distanceCode{};   // see DistanceCode()
  std::array<uint16_t, kDistanceCodes> distanceBase{};  // first distance - 1 of each code
  std::array<uint8_t, kLiteralCodes> fixedLiteralLengths{};
  std::array<uint16_t, kLiteralCodes> fixedLiteralCodes{};  // bit-reversed
  std::array<uint16_t, kDistanceCodes> fixedDistanceCodes{};  // bit-reversed, all 5 bits
};

constexpr uint16_t ReverseBits(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return static_cast<uint16_t>(r);
}

constexpr CodeTables MakeCodeTables() {
  CodeTables t;
  int length = 0;
  for (int code = 0; code < kLengthCodes - 1; ++code) {
    t.lengthBase[code] = static_cast<uint16_t>(length);
    for (int n = 0; n < (1 << kLengthExtra[code]); ++n) t.lengthCode[length++] = static_cast<uint8_t>(code);
  }
  // Length 258 has a code of its own; code 27 (227 .. 257) would also reach it.
  t.lengthBase[kLengthCodes - 1] = 255;
  t.lengthCode[255] = kLengthCodes - 1;

  int distance = 0;
  int code = 0;
  for (; code < 16; ++code) {
    t.distanceBase[code] = static_cast<uint16_t>(distance);
    for (int n = 0; n < (1 << kDistanceExtra[code]); ++n) t.distanceCode[distance++] = static_cast<uint8_t>(code);
  }
  distance >>= 7;  // from here on the table is indexed by distance / 128
  for (; code < kDistanceCodes; ++code) {
    t.distanceBase[code] = static_cast<uint16_t>(distance << 7);
    for (int n = 0; n < (1 << (kDistanceExtra[code] - 7)); ++n) {
      t.distanceCode[256 + distance++] = static_cast<uint8_t>(code);
    }
  }

  // Fixed literal/length code (RFC 1951 3.2.6); codes 286 and 287 never occur.
  std::array<int, 10> count{};
  for (int n = 0; n < kLiteralCodes; ++n) {
    int bits = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
    t.fixedLiteralLengths[n] = static_cast<uint8_t>(bits);
  }
  for (int n = 0; n < 288; ++n) ++count[n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8];
  std::array<uint32_t, 10> next{};
  uint32_t c = 0;
  for (int bits = 1; bits <= 9; ++bits) {
    c = (c + count[bits - 1]) << 1;
    next[bits] = c;
  }
  for (int n = 0; n < kLiteralCodes; ++n) {
    int bits = t.fixedLiteralLengths[n];
    t.fixedLiteralCodes[n] = ReverseBits(next[bits]++, bits);
  }
  for (int n = 0; n < kDistanceCodes; ++n) t.fixedDistanceCodes[n] = ReverseBits(n, 5);
  return t;
}

inline constexpr CodeTables kTables = MakeCodeTables();
inline constexpr uint8_t kFixedDistanceLengths[kDistanceCodes] = {
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

// The index into kTables.distanceCode of a distance minus 1 (0 .. 32767), chosen by a mask, not
// a branch: near and far distances alternate with no pattern to predict.
inline unsigned DistanceIndex(unsigned distanceMinus1) {
  unsigned far = 0u - unsigned{distanceMinus1 >= 256};
  return (distanceMinus1 & ~far) | ((256 + (distanceMinus1 >> 7)) & far);
}
inline int DistanceCode(unsigned distanceMinus1) { return kTables.distanceCode[DistanceIndex(distanceMinus1)]; }

}  // namespace vb::deflate
