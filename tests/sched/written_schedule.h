#pragma once
// Reading back the schedule that the agent wrote, and running it by hand as systemd or cron would:
// the words of a unit file's settings, and the command that cron hands to /bin/sh.
#include <string>
#include <vector>

#include "tests/sched/sandbox.h"
#include "tests/support/run_command.h"

namespace vbtest {

std::vector<std::string> Lines(const std::string& text);
std::string LineStarting(const std::string& text, const std::string& prefix);

// The words of a unit file's setting as systemd reads them: double or single quotes, C escapes,
// "%%" for '%' and, in a command line, "$$" for '$'.
std::vector<std::string> UnitWords(const std::string& value, bool commandLine);

// What cron hands to /bin/sh for a crontab line: the text after the five time fields, with "\%"
// made '%'. An unescaped '%' would end the command there, which a written line must never have.
std::string CronCommand(const std::string& line);

// The service's ExecStart= command line, as words.
std::vector<std::string> ServiceCommand(const std::string& unit);
// The sandbox user's environment with the service's Environment= assignments added, as the user
// manager starts the service.
CommandOptions ServiceOptions(const Sandbox& box, const std::string& unit);

// The line below the agent's "# sage-..." marker in a crontab: the task's schedule and command.
std::string WrittenCronLine(const std::string& table);
// The bare environment in which cron runs a user's command: HOME, a short PATH and SHELL, in the
// home folder, with none of a session's variables; the stand-ins and their state stay reachable.
CommandOptions CronOptions(const Sandbox& box);

}  // namespace vbtest
