/*
 * Converts between epoch seconds and packed 32-bit MS-DOS times, and takes a file's time from its
 * status. Times of files and of standard input pass through DosTimeOfSeconds, which rounds and
 * goes to local time, then DosTimeOf, which clamps and packs. A result of 0 cannot be mistaken for
 * a real time, as the earliest one packed is 0x00210000.
 */
#include "zip/dos_time.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_attributes.h"
#include "platform/file_status.h"
#include "platform/local_time.h"
#include "zip/run_control.h"

namespace vb {

uint32_t DosTimeOf(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return (1u << 21) | (1u << 16);
  // The year has seven bits, so 1980 + 127 = 2107 is the last that fits.
  if (year > 2107) return DosTimeOf(2107, 12, 31, 23, 59, 58);
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | (static_cast<uint32_t>(second) >> 1);
}

uint32_t DosTimeOfSeconds(int64_t seconds) {
  // Rounding before the conversion lets the carry reach the minute: 12:00:59 becomes 12:01:00,
  // where the halving in DosTimeOf alone would give 12:00:58.
  if (seconds & 1) ++seconds;
  std::tm tm = LocalTimeOf(seconds);
  return DosTimeOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t SecondsOfDosTime(uint32_t t) {
  return SecondsOfLocalTime(static_cast<int>(t >> 25) + 1980, static_cast<int>((t >> 21) & 0xF),
                            static_cast<int>((t >> 16) & 0x1F), static_cast<int>((t >> 11) & 0x1F),
                            static_cast<int>((t >> 5) & 0x3F), static_cast<int>((t & 0x1F) * 2));
}

namespace {

uint32_t TimeOfStatus(const FileStatus& st, uint32_t attributes, FileTimeInfo* info) {
  if (info) {
    // A caller that passes 0 gets a zero low half; only kInvalidFileAttributes turns into the
    // archive bit.
    attributes = attributes == kInvalidFileAttributes ? kAttrArchive : attributes & 0x37;
    info->attributes = attributes | (static_cast<uint32_t>(st.mode & 0xFFFF) << 16);
    info->size = IsRegularFile(st) ? static_cast<int64_t>(st.size) : -1;
    info->modified = st.modified;
  }
  return DosTimeOfSeconds(st.modified);
}

}  // namespace

uint32_t FileDosTime(RunState& run, const std::string& name, FileTimeInfo* info, bool withAttributes) {
  if (name == "-") {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) AbortRun(run, 5, "standard input");
    int64_t now = Now();
    if (info) {
      info->attributes = static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16;
      info->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
      info->modified = now;
    }
    return DosTimeOfSeconds(now);
  }
  if (name.empty()) return 0;  // an entry that no file belongs to
  std::string path = name;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  FileStatus st;
  // Here, as for an empty name, info keeps what the caller had in it.
  if (!GetFileStatus(path, st)) return 0;
  return TimeOfStatus(st, info && withAttributes ? GetFileAttributes(path) : 0, info);
}

uint32_t DosTimeOfStatus(const FileStatus& status, FileTimeInfo* info) { return TimeOfStatus(status, 0, info); }

}  // namespace vb
