/*
 * Turns tasks into text files of Key=value lines and back, one file per task in the store's tasks
 * folder. SaveTask builds the text with TaskText and replaces the file; LoadTasks passes what it
 * reads through ParseTask, which has to undo what TaskText wrote, so a change to one needs the
 * other. A file's name carries the task's name, and TaskName derives such a name from a friendly
 * name. Nothing is cached: a new LoadTasks goes to the disk again.
 */
#include "sched/agent/task_store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "sched/sage_store.h"

namespace vb::sage {
namespace {

// Values are kept on one line: backslash and line breaks are escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash that ends the text, or stands before a character Escape never puts there, fails
    // the whole value. A backslash followed by n in the original is stored as two backslashes and
    // n, so it does not come back as a line break.
    if (++i == text.size()) return false;
    char c = text[i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == '\\') out += '\\';
    else return false;
  }
  return true;
}

std::string Hex(const TaskRecord& record) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : record) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

bool FromHex(const std::string& hex, TaskRecord& record) {
  if (hex.size() != 2 * record.size()) return false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    unsigned v = 0;
    // sscanf alone would take " 5" or "+5" for a byte, so both characters must be hex digits as
    // well.
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1 || !isxdigit(hex[2 * i]) || !isxdigit(hex[2 * i + 1]))
      return false;
    record[i] = static_cast<unsigned char>(v);
  }
  // Good digits are not enough: the size field inside the record must also agree with
  // kTaskRecordSize.
  return TaskRecordSizeField(record.data()) == kTaskRecordSize;
}

bool ParseTask(const std::string& text, Task& task) {
  bool haveRecord = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq), value;
    if (!Unescape(line.substr(eq + 1), value)) return false;
    // Other keys, Name among them, are passed over. A repeated key overrides the earlier one,
    // except Environment, which adds a variable each time.
    if (key == "Record") haveRecord = FromHex(value, task.record);
    else if (key == "Program") task.program = value;
    else if (key == "Schedule") task.schedule = value;
    else if (key == "Locked") task.locked = value == "1";
    else if (key == "Environment") {
      // "Environment=A=b=c" gives the variable A the value "b=c"; an empty variable name fails the
      // whole task.
      std::size_t at = value.find('=');
      if (at == std::string::npos || at == 0) return false;
      task.environment.emplace_back(value.substr(0, at), value.substr(at + 1));
    }
  }
  return haveRecord && !task.program.empty() && (task.schedule == "systemd" || task.schedule == "cron");
}

std::string TaskText(const Task& task) {
  std::string out = "; A task of the System Agent. Delete this file to delete the task.\n";
  // ParseTask ignores this line, but next_run.cpp finds a task by it.
  out += "Name=" + Escape(TaskFriendlyName(task.record.data())) + "\n";
  out += "Program=" + Escape(task.program) + "\n";
  for (const auto& [name, value] : task.environment) out += "Environment=" + Escape(name + "=" + value) + "\n";
  out += "Schedule=" + task.schedule + "\n";
  out += std::string("Locked=") + (task.locked ? "1" : "0") + "\n";
  out += "Record=" + Hex(task.record) + "\n";
  return out;
}

std::string TaskPath(const Task& task) { return TasksDirectory() + "/" + task.name + ".task"; }

}  // namespace

std::uint32_t TaskNameHash(const std::string& friendlyName) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : friendlyName) h = (h ^ c) * 16777619u;
  return h;
}

std::string TaskName(const std::string& friendlyName) {
  std::string name = "sage-";
  bool dash = false;
  for (unsigned char c : friendlyName) {
    if (std::isalnum(c) && c < 0x80) {
      // A run of other characters becomes one dash, written once a letter or digit follows and
      // never right after "sage-". So "Velt: Backup!" gives "sage-Velt-Backup" before the hash.
      if (dash && name.size() > 5) name += '-';
      name += static_cast<char>(c);
      dash = false;
    } else {
      dash = true;
    }
    // The name stops at 60 or 61 characters, since a dash and a letter can join at 59. The hash
    // adds nine more and still covers the whole friendly name.
    if (name.size() >= 60) break;
  }
  char hash[16];
  std::snprintf(hash, sizeof hash, "-%08x", TaskNameHash(friendlyName));
  return name + hash;
}

std::string TasksDirectory() {
  std::string store = SageStoreDirectory();
  return store.empty() ? std::string() : store + "/tasks";
}

std::vector<Task> LoadTasks() {
  std::vector<Task> tasks;
  DIR* dir = opendir(TasksDirectory().c_str());
  if (!dir) return tasks;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    const std::string suffix = ".task";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    Task task;
    // The name comes from the file, not from its text, so TaskPath leads back to this same file.
    task.name = file.substr(0, file.size() - suffix.size());
    std::string text;
    if (ReadWholeFile(TasksDirectory() + "/" + file, text) && ParseTask(text, task)) tasks.push_back(task);
  }
  closedir(dir);
  std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.name < b.name; });
  return tasks;
}

bool SaveTask(const Task& task) {
  return MakeDirectories(TasksDirectory()) && WriteFileAtomically(TaskPath(task), TaskText(task), 0600);
}

// A file that is already gone counts as deleted, so the call can be repeated.
bool DeleteTask(const Task& task) { return unlink(TaskPath(task).c_str()) == 0 || errno == ENOENT; }

}  // namespace vb::sage
