#pragma once
// When the scheduled backup next runs, as its schedule itself says: the agent's task record in
// its store tells where the schedule lives, and the systemd user timer (its next elapse) or the
// crontab line (its next minute) tells when. The scheduled settings window shows it.
#include <ctime>
#include <string>

namespace vb {

struct NextRun {
  // "Next scheduled run: Fri 2026-12-25 08:00:00 CET", or a sentence that says why there is
  // none (no task, a timer switched off, a crontab line removed).
  std::string text;
  // Where the schedule lives: "systemd timer sage-....timer" or "crontab"; empty when none.
  std::string source;
};

// The next run of the task with that friendly name (the program's scheduled backup).
NextRun NextScheduledRun(const std::string& friendlyName);

// The next minute after `after` (local time) at which the five time fields of a crontab line
// ("0 8 * * *"; numbers, '*', lists, ranges and steps) fire; 0 when the fields cannot be read
// or never fire within a year and a day.
std::time_t NextCronTime(const std::string& fields, std::time_t after);

}  // namespace vb
