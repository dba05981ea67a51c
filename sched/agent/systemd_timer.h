#pragma once
// A task as a systemd user timer: "<task>.timer" and "<task>.service" in the user manager's
// systemd/user folder (below its XDG_CONFIG_HOME, else ~/.config), enabled and started with
// systemctl --user.
#include <string>

#include "sched/agent/task_store.h"

namespace vb::sage {

// True when the user's systemd manager answers systemctl --user.
bool SystemdAnswers();

// The folder the user's systemd manager reads unit files from; empty when none is known.
std::string UnitDirectory();

// The calendar of the task's first time block, such as "*-*-* 08:00:00"; empty when a field is
// out of range.
std::string OnCalendarOf(const TaskTime& time);

// The unit files' texts; empty when the task cannot be written as a unit (a calendar out of
// range; a program path that holds a quote, a backslash or a control character, which systemd
// refuses as an executable's name).
std::string ServiceUnitText(const Task& task);
std::string TimerUnitText(const Task& task);

enum class TimerInstall {
  kInstalled,
  kRefused,  // systemd would not run the units (systemd-analyze verify said so, or the program's
             // name cannot stand in a unit)
  kFailed,
};

// Writes the units (mode 0600), has systemd-analyze verify check them where it is installed, and
// enables the timer; on a failure nothing of it stays behind.
TimerInstall InstallTimer(const Task& task);
// Stops and disables the timer and deletes its units.
void RemoveTimer(const Task& task);

}  // namespace vb::sage
