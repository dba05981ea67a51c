#pragma once
// A task as a line of the user's crontab, below a marker comment that names the task:
//   # sage-Velt-Cross-Backup-Utility-3f0c19a2: Velt Cross Backup Utility
//   0 8 * * * VELTBACK_CONFIG='/home/me/v.conf' '/usr/local/bin/veltback' /SAGERUN
// Every other line of the crontab stays as it is.
#include <string>

#include "sched/agent/task_store.h"

namespace vb::sage {

// True when crontab -l answers (with a table or with "no crontab for ...").
bool CronAnswers();

// The task's crontab line; empty when it cannot be written as one (a line break in a carried
// value, a time field out of range, a year).
std::string CronLineOf(const Task& task);

// A text as one word for /bin/sh inside a crontab line: single-quoted, with each '%' (a line
// break to cron) escaped outside the quotes.
std::string CronShellQuote(const std::string& text);

// Adds or replaces the task's line; false when the crontab cannot be read or written.
bool InstallCronLine(const Task& task);
bool RemoveCronLine(const Task& task);

}  // namespace vb::sage
