/*
 * Converts between epoch seconds and broken-down local time through the C library.
 */
#include "platform/local_time.h"

namespace vb {

std::tm LocalTimeOf(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

int64_t SecondsOfLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out daylight saving time itself; the 0 left by tm{} would
  // declare standard time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace vb
