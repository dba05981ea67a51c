#include "sched/agent/cron_table.h"

#include "sched/agent/tool_runner.h"

namespace vb::sage {
namespace {

// The current crontab; false when it cannot be read (a table that exists but cannot be read is
// never overwritten).
bool ReadCrontab(std::string& table) {
  ToolResult r = RunTool({"crontab", "-l"});
  if (r.status == 0) {
    table = r.out;
    return true;
  }
  table.clear();
  return r.status == 1 && r.err.find("no crontab for") != std::string::npos;
}

std::string MarkerOf(const Task& task) { return "# " + task.name + ":"; }

constexpr const char* kRunSwitch = " /SAGERUN";

// The table without the task's marker and the task line after it (one that runs the program with
// /SAGERUN, whatever the user added to it). Any other line below the marker is the user's (the
// task line was deleted by hand) and stays.
std::string WithoutTask(const std::string& table, const Task& task) {
  std::string out, marker = MarkerOf(task);
  std::size_t start = 0;
  bool skipNext = false;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    std::string line = table.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? table.size() : end + 1;
    if (skipNext) {
      skipNext = false;
      if (line.find(kRunSwitch) != std::string::npos) continue;
    }
    if (line.compare(0, marker.size(), marker) == 0) {
      skipNext = true;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

bool WriteCrontab(const std::string& table) { return RunTool({"crontab", "-"}, table).status == 0; }

std::string TimeField(std::uint16_t value, unsigned low, unsigned high, bool& ok) {
  if (value == kAnyTime) return "*";
  if (value < low || value > high) ok = false;
  return std::to_string(value);
}

}  // namespace

bool CronAnswers() {
  std::string table;
  return ReadCrontab(table);
}

std::string CronShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else if (c == '%') out += "'\\%'";
    else out += c;
  }
  return out + "'";
}

std::string CronLineOf(const Task& task) {
  TaskTime t = TaskFirstTime(task.record.data());
  bool ok = t.year == kAnyTime;
  std::string line = TimeField(t.minute, 0, 59, ok) + " " + TimeField(t.hour, 0, 23, ok) + " " +
                     TimeField(t.day, 1, 31, ok) + " " + TimeField(t.month, 1, 12, ok) + " " +
                     TimeField(t.dayOfWeek, 0, 6, ok);
  for (const auto& [name, value] : task.environment) line += " " + name + "=" + CronShellQuote(value);
  line += " " + CronShellQuote(task.program) + kRunSwitch;
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) ok = false;
  return ok ? line : std::string();
}

bool InstallCronLine(const Task& task) {
  std::string line = CronLineOf(task), table;
  if (line.empty() || !ReadCrontab(table)) return false;
  std::string label;
  for (unsigned char c : TaskFriendlyName(task.record.data())) label += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  return WriteCrontab(WithoutTask(table, task) + MarkerOf(task) + " " + label + "\n" + line + "\n");
}

bool RemoveCronLine(const Task& task) {
  std::string table;
  if (!ReadCrontab(table)) return false;
  std::string rest = WithoutTask(table, task);
  return rest == table || WriteCrontab(rest);
}

}  // namespace vb::sage
