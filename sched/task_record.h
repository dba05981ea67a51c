#pragma once
// The System Agent's task record: 1368 bytes, little-endian, zero except for the fields below.
#include <array>
#include <cstdint>
#include <string>

namespace vb {

inline constexpr std::size_t kTaskRecordSize = 1368;
inline constexpr std::size_t kTaskTagOffset = 40;
inline constexpr std::size_t kTaskFirstTimeOffset = 44;
inline constexpr std::size_t kTaskSecondTimeOffset = 60;
inline constexpr std::size_t kTaskStartupInfoOffset = 188;
inline constexpr std::size_t kTaskProgramOffset = 289;
inline constexpr std::size_t kTaskFriendlyNameOffset = 812;

using TaskRecord = std::array<unsigned char, kTaskRecordSize>;

// A time block in the layout of SYSTEMTIME; 0xFFFF in a field means "any".
struct TaskTime {
  std::uint16_t year, month, dayOfWeek, day, hour, minute, second, millisecond;
};
inline constexpr std::uint16_t kAnyTime = 0xFFFF;

// The record that VeltBack hands to the agent: daily from 08:00 (second block 12:00), the program
// file name at 289 and the friendly name at 812, each with its terminating zero. A name too long
// for its field is cut so that the zero still fits.
TaskRecord BuildTaskRecord(const std::string& program, const std::string& friendlyName);

// The zero-terminated texts of a record (never reading past the record's end).
std::string TaskProgram(const unsigned char* record);
std::string TaskFriendlyName(const unsigned char* record);
TaskTime TaskFirstTime(const unsigned char* record);
std::uint32_t TaskRecordSizeField(const unsigned char* record);

}  // namespace vb
