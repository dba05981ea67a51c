#pragma once
// Extra fields of ZIP headers: blocks of a 16-bit tag, a 16-bit length and that many bytes.
// Zip64 extended information (0x0001) carries sizes and offsets that pass 32 bits; the extended
// timestamp (0x5455) the modification time in UTC.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kNtfsTag = 0x000A;
constexpr uint16_t kTimestampTag = 0x5455;
constexpr uint16_t kOldUnixTag = 0x5855;

// The data of the first block with the tag; nothing when there is none or it runs past the end.
std::optional<std::string_view> FindExtra(std::string_view extra, uint16_t tag);

// The field without the blocks of these tags. Bytes after the last whole block stay.
std::string StripExtras(std::string_view extra, std::initializer_list<uint16_t> tags);

// Reads the 64-bit values of a Zip64 block in their order (uncompressed size, compressed size,
// local header offset), each only where the header's field says it is here. False when the
// block is too short for them.
struct Zip64Fields {
  uint64_t* uncompressed = nullptr;
  uint64_t* compressed = nullptr;
  uint64_t* offset = nullptr;
};
bool ReadZip64(std::string_view data, const Zip64Fields& wanted);

// A Zip64 block holding the given values in order.
std::string Zip64Block(std::initializer_list<uint64_t> values);

// The extended timestamp block with the modification time, or an empty text for a time before
// 1970 or after 2038, which readers would take for another.
std::string TimestampBlock(int64_t modified);

// The modification time of an extended timestamp block in a field, when it has one.
std::optional<int64_t> TimestampOf(std::string_view extra);

}  // namespace vb
