/*
 * Walks, filters and builds the tag-length-data blocks of an extra field, with numbers in
 * little-endian byte order. FindExtra and StripExtras step through the blocks in the same way and
 * stop at the first one whose length passes the end. ReadZip64 and TimestampOf decode a block's
 * data without its four header bytes, while Zip64Block and TimestampBlock build whole blocks with
 * the header.
 */
#include "zip/extra_fields.h"

#include <algorithm>

namespace vb {
namespace {

// The caller must have checked that at + 1 lies inside the text.
uint16_t Read16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

uint64_t ReadLittle(std::string_view s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

void AppendLittle(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<std::string_view> FindExtra(std::string_view extra, uint16_t tag) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint16_t t = Read16(extra, at), length = Read16(extra, at + 2);
    // Tested before the tag, so a truncated block is not returned even when its tag matches.
    if (at + 4 + length > extra.size()) return std::nullopt;
    if (t == tag) return extra.substr(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

std::string StripExtras(std::string_view extra, std::initializer_list<uint16_t> tags) {
  std::string out;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint16_t t = Read16(extra, at), length = Read16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (std::find(tags.begin(), tags.end(), t) == tags.end()) out.append(extra.substr(at, 4 + length));
    at += 4 + length;
  }
  // After a break this still points at the damaged block, so that block and all behind it are kept
  // unchanged.
  out.append(extra.substr(at));
  return out;
}

bool ReadZip64(std::string_view data, const Zip64Fields& wanted) {
  size_t at = 0;
  for (uint64_t* field : {wanted.uncompressed, wanted.compressed, wanted.offset}) {
    // An unwanted field takes up no bytes: with only the offset wanted, it is read from byte 0.
    if (!field) continue;
    if (at + 8 > data.size()) return false;
    *field = ReadLittle(data, at, 8);
    at += 8;
  }
  return true;
}

std::string Zip64Block(std::initializer_list<uint64_t> values) {
  std::string out;
  AppendLittle(out, kZip64Tag, 2);
  AppendLittle(out, values.size() * 8, 2);
  for (uint64_t v : values) AppendLittle(out, v, 8);
  return out;
}

std::string TimestampBlock(int64_t modified) {
  // Readers take the four bytes as unsigned or as signed: only times from 1970 to 2038 mean the
  // same to all of them. Other times are left to the MS-DOS time, as other tools leave them.
  if (modified < 0 || modified > INT32_MAX) return "";
  std::string out;
  AppendLittle(out, kTimestampTag, 2);
  // Five data bytes: the flag byte and the four-byte time.
  AppendLittle(out, 5, 2);
  out += '\x01';  // the modification time is here
  AppendLittle(out, static_cast<uint32_t>(static_cast<int32_t>(modified)), 4);
  return out;
}

std::optional<int64_t> TimestampOf(std::string_view extra) {
  std::optional<std::string_view> data = FindExtra(extra, kTimestampTag);
  if (!data || data->size() < 5 || !((*data)[0] & 1)) return std::nullopt;
  // The four bytes are read as signed, so 0xFFFFFFFF gives -1, a time before 1970.
  return static_cast<int32_t>(static_cast<uint32_t>(ReadLittle(*data, 1, 4)));
}

}  // namespace vb
