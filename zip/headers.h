#pragma once
// The ZIP records as this engine writes them, and the raw copy of an unchanged entry.
#include <cstdint>
#include <string>

#include "zip/run_state.h"

namespace vb {

class ArchiveFile;
class ArchiveOutput;

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndRecordSig = 0x06054B50;
constexpr uint32_t kDescriptorSig = 0x08074B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;

// A 32-bit size or offset of this value stands in a Zip64 block.
constexpr uint64_t kMax32Field = 0xFFFFFFFFu;

constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// The 30-byte local header with name and local extra field.
std::string LocalHeaderBytes(const ZipEntry& entry);

// Each writer returns 0, or the code of a failed write (14 for a full disk, else 10).
int WriteLocalHeader(const ZipEntry& entry, ArchiveOutput& out);
int WriteDataDescriptor(const ZipEntry& entry, ArchiveOutput& out);
int WriteCentralHeader(const ZipEntry& entry, ArchiveOutput& out);
// The bytes WriteCentralHeader writes for the entry.
uint64_t CentralHeaderLength(const ZipEntry& entry);
// The end record, after a Zip64 end record and locator when the count, size or offset pass the
// end record's fields; the central directory ends where the records begin.
int WriteEndRecord(uint64_t count, uint64_t size, uint64_t offset, const std::string& comment,
                   ArchiveOutput& out);

// The code for a failed write of the archive: 14 when the system refused a write (a full
// destination or any other reason), else 10 (the stream could not do what was asked of it).
int WriteFailureCode(const ArchiveOutput& out);

// Copies count bytes from the old archive at its current position: 0, 2 when it ends early,
// 11 on a read error, or the write failure code.
int CopyBytes(ArchiveFile& in, ArchiveOutput& out, uint64_t count);

// Copies an unchanged entry byte for byte (header, data, descriptor) to the new archive's end
// and records its new offset. With -FF a fresh local header is written in front of the data.
int CopyEntry(RunState& run, ZipEntry& entry, ArchiveFile& in, ArchiveOutput& out);

}  // namespace vb
