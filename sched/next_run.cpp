/*
 * Finds the stored task with a given friendly name and asks its scheduler when it runs next.
 * NextScheduledRun reads the task files through TasksNamed, then goes to FromTimer, which takes
 * systemd's own answer, or to FromCrontab, which finds the task's line and works out the time with
 * NextCronTime. Failures come back as sentences in NextRun, not as errors. The cron half depends
 * on the crontab's layout: a marker line with the task's name, then the job's line.
 */
#include "sched/next_run.h"

#include <dirent.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sched/agent/tool_runner.h"
#include "sched/sage_store.h"

namespace vb {
namespace {

struct StoredTask {
  std::string name;      // the file's name without ".task": the timer's and the cron marker's
  std::string schedule;  // "systemd" or "cron"
};

// The value of a "Key=value" line of a task file (the agent escapes only '\\', CR and LF, none
// of which a friendly name or a schedule holds).
std::string ValueOf(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return {};
}

std::vector<StoredTask> TasksNamed(const std::string& friendlyName) {
  std::vector<StoredTask> tasks;
  const std::string dir = SageStoreDirectory() + "/tasks";
  DIR* d = opendir(dir.c_str());
  if (!d) return tasks;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".task") != 0) continue;
    std::string text;
    // The friendly name must match exactly, including case.
    if (!ReadWholeFile(dir + "/" + file, text) || ValueOf(text, "Name") != friendlyName) continue;
    tasks.push_back({file.substr(0, file.size() - 5), ValueOf(text, "Schedule")});
  }
  closedir(d);
  return tasks;
}

// Tool output ends in a line break, which would defeat the comparisons with "n/a" and "0" in
// FromTimer.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

NextRun FromTimer(const std::string& name) {
  const std::string unit = name + ".timer";
  sage::ToolResult r = sage::RunTool(
      {"systemctl", "--user", "show", unit, "--property=NextElapseUSecRealtime", "--value"});
  const std::string next = Trimmed(r.out);
  const std::string source = "systemd timer " + unit;
  // This also covers the -1 that RunTool gives when systemctl could not be started or was killed
  // at its time limit.
  if (r.status != 0) return {"The schedule cannot be read: systemctl --user does not answer.", source};
  if (next.empty() || next == "n/a" || next == "0") return {"No scheduled run: the timer is not active.", source};
  return {"Next scheduled run: " + next, source};
}

NextRun FromCrontab(const std::string& name) {
  sage::ToolResult r = sage::RunTool({"crontab", "-l"});
  if (r.status != 0) return {"No scheduled run: there is no crontab.", "crontab"};
  std::istringstream in(r.out);
  // The colon closes the name, so a task whose name merely begins with this one is not taken for
  // it.
  const std::string marker = "# " + name + ":";
  bool next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, marker.size(), marker) == 0) {
      next = true;
      continue;
    }
    if (!next) continue;
    // The line below the marker: five time fields, then the command.
    std::istringstream words(line);
    std::string fields, word;
    // The words are joined again with single spaces: "0 8 * * * /opt/tool" gives "0 8 * * *". With
    // fewer than five words, NextCronTime returns 0 and the line is reported as unreadable.
    for (int i = 0; i < 5 && words >> word; ++i) fields += (i ? " " : "") + word;
    const std::time_t at = NextCronTime(fields, std::time(nullptr));
    if (at == 0) return {"The crontab line of the scheduled run cannot be read.", "crontab: " + line};
    char text[64];
    std::tm local{};
    localtime_r(&at, &local);
    std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M %Z", &local);
    return {std::string("Next scheduled run: ") + text, "crontab"};
  }
  return {"No scheduled run: its crontab line has been removed.", "crontab"};
}

// One crontab field as the set of values it allows within [low, high].
bool ReadField(const std::string& field, int low, int high, std::vector<bool>& allowed) {
  // Indexed by the value itself, hence high + 1 entries; for a field that starts at 1, entry 0
  // stays false.
  allowed.assign(high + 1, false);
  std::istringstream parts(field);
  for (std::string part; std::getline(parts, part, ',');) {
    int step = 1;
    if (size_t slash = part.find('/'); slash != std::string::npos) {
      char* end = nullptr;
      step = static_cast<int>(std::strtol(part.c_str() + slash + 1, &end, 10));
      if (step <= 0 || *end) return false;
      part.resize(slash);
    }
    int from = low, to = high;
    if (part != "*") {
      char* end = nullptr;
      from = static_cast<int>(std::strtol(part.c_str(), &end, 10));
      if (end == part.c_str()) return false;
      // A single number is a range of one value.
      to = from;
      if (*end == '-') {
        const char* second = end + 1;
        to = static_cast<int>(std::strtol(second, &end, 10));
        if (end == second) return false;
      }
      if (*end) return false;
    }
    // Checked before the loop below, as it keeps the indexes inside allowed. A negative number
    // fails here too, since low is never below 0.
    if (from < low || to > high || from > to) return false;
    for (int v = from; v <= to; v += step) allowed[v] = true;
  }
  return true;
}

}  // namespace

std::time_t NextCronTime(const std::string& fields, std::time_t after) {
  std::istringstream in(fields);
  std::string f[5];
  for (std::string& field : f)
    if (!(in >> field)) return 0;
  std::vector<bool> minutes, hours, days, months, weekdays;
  if (!ReadField(f[0], 0, 59, minutes) || !ReadField(f[1], 0, 23, hours) ||
      !ReadField(f[2], 1, 31, days) || !ReadField(f[3], 1, 12, months) ||
      !ReadField(f[4], 0, 7, weekdays))
    return 0;
  // Sunday may be written 0 or 7, while tm_wday knows it only as 0.
  if (weekdays[7]) weekdays[0] = true;
  // cron's rule: when both day fields are restricted, either one matching is enough.
  const bool anyDay = f[2] == "*", anyWeekday = f[4] == "*";
  std::tm t{};
  localtime_r(&after, &t);
  t.tm_sec = 0;
  // The search starts at the next full minute, so a job due in the current minute is not reported:
  // from 08:00:30 the first candidate is 08:01:00.
  ++t.tm_min;
  // tm_min is simply counted up; mktime turns minute 60 into the next hour, and likewise carries
  // into days, months and years. A rare date can lie beyond the limit: "0 8 29 2 *" gives 0 when
  // the next 29 February is more than a year and a day away.
  for (int step = 0; step < 527100; ++step, ++t.tm_min) {  // a year and a day of minutes
    // mktime fills this field in, so it is reset for each minute. A value kept from before a clock
    // change would shift the hours after it.
    t.tm_isdst = -1;
    std::time_t at = std::mktime(&t);  // normalises the fields
    // "0 8 1 * 1" fires at 08:00 on the first of the month and also on each Monday, while "0 8 * *
    // 1" fires on Mondays only.
    const bool dayOk = anyDay && anyWeekday ? true
                       : anyDay            ? bool(weekdays[t.tm_wday])
                       : anyWeekday        ? bool(days[t.tm_mday])
                                           : days[t.tm_mday] || weekdays[t.tm_wday];
    // tm_mon counts from 0, the crontab's months from 1.
    if (minutes[t.tm_min] && hours[t.tm_hour] && months[t.tm_mon + 1] && dayOk) return at;
  }
  return 0;
}

NextRun NextScheduledRun(const std::string& friendlyName) {
  // Started without an agent, the program has no schedule of its own: nothing is asked of the
  // service manager or cron.
  if (const char* sage = std::getenv("VELTBACK_SAGE"); sage && std::string(sage) == "none")
    return {"No scheduled run: started without the scheduler (VELTBACK_SAGE=none).", ""};
  const std::vector<StoredTask> tasks = TasksNamed(friendlyName);
  if (tasks.empty()) return {"No scheduled run: the scheduler holds no task for VeltBack.", ""};
  const StoredTask& task = tasks.front();
  if (task.schedule == "systemd") return FromTimer(task.name);
  if (task.schedule == "cron") return FromCrontab(task.name);
  return {"No scheduled run: the task names no schedule.", task.name};
}

}  // namespace vb
