#pragma once
// MS-DOS dates and times (32 bits: year - 1980, month, day, hours, minutes, seconds / 2, from the
// top bit down), and the time of a file as one.
#include <cstdint>
#include <string>

namespace vb {

struct FileStatus;
struct RunState;

// Packs a local date and time; a year before 1980 gives 1 January 1980, 00:00:00, and a year
// after 2107 the last time there is.
uint32_t DosTimeOf(int year, int month, int day, int hour, int minute, int second);

// The local time of seconds since the epoch, rounded up to an even second first.
uint32_t DosTimeOfSeconds(int64_t seconds);

// Seconds since the epoch of an MS-DOS time taken as local time.
int64_t SecondsOfDosTime(uint32_t dosTime);

struct FileTimeInfo {
  uint32_t attributes = 0;   // attribute byte in the low 16 bits, st_mode in the high 16 bits
  int64_t size = -1;         // -1 when not a regular file
  int64_t modified = 0;      // seconds since the epoch
};

// The MS-DOS time of a file's last modification (0 when it has no status); "-" is standard input
// at the current time. The size and UTC time are delivered when asked for, the attributes only
// with withAttributes (they cost a further stat and an extended attribute read).
uint32_t FileDosTime(RunState& run, const std::string& name, FileTimeInfo* info = nullptr,
                     bool withAttributes = false);

// The same from a status already taken, without the attributes.
uint32_t DosTimeOfStatus(const FileStatus& status, FileTimeInfo* info);

}  // namespace vb
