#pragma once
// The agent's task records: one file per task in $XDG_DATA_HOME/sage/tasks, named for the task.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sched/task_record.h"

namespace vb::sage {

struct Task {
  std::string name;     // "sage-Velt-Cross-Backup-Utility-3f0c19a2": file, units and cron marker
  TaskRecord record{};  // as the program handed it over
  std::string program;  // the full path that the schedule runs
  std::vector<std::pair<std::string, std::string>> environment;  // carried variables
  std::string schedule;  // "systemd" or "cron": where the schedule lives
  bool locked = false;
};

// The name of a task: its friendly name's letters and digits, then a hash of the exact friendly
// name, so that names differing only in case (or in punctuation) never share a timer.
std::string TaskName(const std::string& friendlyName);
std::uint32_t TaskNameHash(const std::string& friendlyName);

std::string TasksDirectory();

// Every readable task, sorted by name. A damaged task file is not listed; adding its task again
// replaces it.
std::vector<Task> LoadTasks();
bool SaveTask(const Task& task);
bool DeleteTask(const Task& task);

}  // namespace vb::sage
