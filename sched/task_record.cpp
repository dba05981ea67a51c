/*
 * Writes and reads the task record byte by byte, so its little-endian layout depends neither on
 * the host's byte order nor on struct padding. Texts are bounded by the offset at which the next
 * field starts, both when they are written and when they are read.
 */
#include "sched/task_record.h"

#include <algorithm>
#include <cstring>

namespace vb {
namespace {

void Put16(TaskRecord& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<unsigned char>(v & 0xFF);
  r[at + 1] = static_cast<unsigned char>(v >> 8);
}

void Put32(TaskRecord& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t Get16(const unsigned char* r, std::size_t at) {
  return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8));
}

// Fills 16 bytes: four "any" fields, the hour, then zeros. The block at 44 therefore ends exactly
// where the one at 60 begins.
void PutTime(TaskRecord& r, std::size_t at, std::uint16_t hour) {
  const std::uint16_t fields[8] = {kAnyTime, kAnyTime, kAnyTime, kAnyTime, hour, 0, 0, 0};
  for (int i = 0; i < 8; ++i) Put16(r, at + 2 * i, fields[i]);
}

// One byte is kept for the zero: the program field, 289 to 812, holds 522 characters, and the
// friendly name, 812 to 1368, holds 555.
void PutText(TaskRecord& r, std::size_t at, std::size_t end, const std::string& text) {
  std::size_t n = std::min(text.size(), end - at - 1);
  std::memcpy(r.data() + at, text.data(), n);
  r[at + n] = 0;
}

std::string GetText(const unsigned char* r, std::size_t at, std::size_t end) {
  const char* s = reinterpret_cast<const char*>(r + at);
  // A text without a zero ends at the field's end instead of running into the next field.
  return std::string(s, strnlen(s, end - at));
}

}  // namespace

TaskRecord BuildTaskRecord(const std::string& program, const std::string& friendlyName) {
  TaskRecord r{};
  Put32(r, 0, kTaskRecordSize);
  // Stored low byte first, so the record holds 'B' at 40 and 'V' at 41.
  Put32(r, kTaskTagOffset, ('V' << 8) | 'B');
  PutTime(r, kTaskFirstTimeOffset, 8);
  PutTime(r, kTaskSecondTimeOffset, 12);
  Put32(r, kTaskStartupInfoOffset, 68);
  Put32(r, 276, 2);
  r[282] = 1;
  PutText(r, kTaskProgramOffset, kTaskFriendlyNameOffset, program);
  PutText(r, kTaskFriendlyNameOffset, kTaskRecordSize, friendlyName);
  return r;
}

std::string TaskProgram(const unsigned char* record) {
  return GetText(record, kTaskProgramOffset, kTaskFriendlyNameOffset);
}

std::string TaskFriendlyName(const unsigned char* record) {
  return GetText(record, kTaskFriendlyNameOffset, kTaskRecordSize);
}

TaskTime TaskFirstTime(const unsigned char* record) {
  std::uint16_t f[8];
  for (int i = 0; i < 8; ++i) f[i] = Get16(record, kTaskFirstTimeOffset + 2 * i);
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

std::uint32_t TaskRecordSizeField(const unsigned char* record) {
  // The top byte is widened before the shift, since shifting it by 24 as an int could reach the
  // sign bit. Bytes 58 05 00 00 (hex) give 1368.
  return record[0] | (record[1] << 8) | (record[2] << 16) | (static_cast<std::uint32_t>(record[3]) << 24);
}

}  // namespace vb
