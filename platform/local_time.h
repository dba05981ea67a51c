#pragma once
// Local time, as the time zone of the process (TZ) has it.
#include <cstdint>
#include <ctime>

namespace vb {

// The broken-down local time of seconds since the epoch.
std::tm LocalTimeOf(int64_t seconds);

// Seconds since the epoch of a local time (daylight saving time decided by the zone).
int64_t SecondsOfLocalTime(int year, int month, int day, int hour, int minute, int second);

// The current time in seconds since the epoch.
int64_t Now();

}  // namespace vb
