#include "sched/agent/systemd_timer.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "sched/agent/tool_runner.h"
#include "sched/sage_store.h"

namespace vb::sage {
namespace {

// A double-quoted word of a unit file: C escapes for '\', '"' and control characters, "%%" for a
// literal '%' (specifiers), and in a command line's arguments "$$" for a literal '$' (variable
// expansion).
std::string UnitQuote(const std::string& text, bool argument) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') out += '\\', out += static_cast<char>(c);
    else if (c == '%') out += "%%";
    else if (c == '$' && argument) out += "$$";
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

// The program as the first word of ExecStart=. systemd takes it as it stands, without expanding
// variables (a '$' stays itself), and refuses a name that holds a quote, a backslash or a control
// character however it is written: such a program gets no unit (empty).
std::string ExecutableWord(const std::string& program) {
  for (unsigned char c : program)
    if (c == '\\' || c == '"' || c == '\'' || c < 0x20 || c == 0x7F) return {};
  return UnitQuote(program, false);
}

// A description stays on its line and expands no specifier.
std::string DescriptionOf(const Task& task) {
  std::string out;
  for (unsigned char c : TaskFriendlyName(task.record.data())) {
    if (c == '%') out += "%%";
    else out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();  // would continue the line
  return out;
}

std::string Field(std::uint16_t value, int width) {
  if (value == kAnyTime) return "*";
  char text[8];
  std::snprintf(text, sizeof text, "%0*u", width, unsigned{value});
  return text;
}

bool Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"systemctl", "--user"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv).status == 0;
}

std::string UnitPath(const std::string& directory, const Task& task, const char* suffix) {
  return directory + "/" + task.name + suffix;
}

// Undoes the timer whose units lie in directory (empty: none is known).
void RemoveTimerFrom(const std::string& directory, const Task& task) {
  Systemctl({"disable", "--now", task.name + ".timer"});
  if (!directory.empty()) {
    unlink(UnitPath(directory, task, ".timer").c_str());
    unlink(UnitPath(directory, task, ".service").c_str());
  }
  Systemctl({"daemon-reload"});
}

}  // namespace

bool SystemdAnswers() { return Systemctl({"show-environment"}); }

std::string UnitDirectory() {
  // The manager's unit search path names the folder it reads the user's units from: the first
  // ".../systemd/user" of the list (its control, transient and generator folders come before).
  // Its environment may show a base folder that a session imported later, which moves nothing.
  ToolResult searched = RunTool({"systemctl", "--user", "show", "--property=UnitPath", "--value"});
  if (searched.status == 0) {
    std::istringstream words(searched.out);
    for (std::string word; words >> word;)
      if (word[0] == '/' && word.ends_with("/systemd/user")) return word;
  }
  // A manager that does not say reads units below its own XDG_CONFIG_HOME, else its HOME's
  // .config; a session may have moved its XDG_CONFIG_HOME without telling the manager. A value
  // the manager prints quoted (it holds blanks or quotes) is not taken.
  std::string managerConfig, managerHome;
  ToolResult shown = RunTool({"systemctl", "--user", "show-environment"});
  if (shown.status == 0) {
    std::size_t at = 0;
    while (at < shown.out.size()) {
      std::size_t end = shown.out.find('\n', at);
      if (end == std::string::npos) end = shown.out.size();
      std::string line = shown.out.substr(at, end - at);
      at = end + 1;
      auto plainPath = [](const std::string& v) {
        return !v.empty() && v[0] == '/' && v.find_first_of("'\"$\\ ") == std::string::npos;
      };
      if (line.starts_with("XDG_CONFIG_HOME=") && plainPath(line.substr(16))) managerConfig = line.substr(16);
      if (line.starts_with("HOME=") && plainPath(line.substr(5))) managerHome = line.substr(5);
    }
  }
  std::string config = !managerConfig.empty() ? managerConfig
                       : !managerHome.empty() ? managerHome + "/.config"
                                              : XdgDirectory("XDG_CONFIG_HOME", ".config");
  return config.empty() ? std::string() : config + "/systemd/user";
}

std::string OnCalendarOf(const TaskTime& t) {
  auto inRange = [](std::uint16_t v, unsigned low, unsigned high) { return v == kAnyTime || (v >= low && v <= high); };
  if (!inRange(t.year, 1970, 9999) || !inRange(t.month, 1, 12) || !inRange(t.dayOfWeek, 0, 6) ||
      !inRange(t.day, 1, 31) || !inRange(t.hour, 0, 23) || !inRange(t.minute, 0, 59) || !inRange(t.second, 0, 59))
    return {};
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string out = t.dayOfWeek == kAnyTime ? "" : std::string(days[t.dayOfWeek]) + " ";
  out += Field(t.year, 4) + "-" + Field(t.month, 2) + "-" + Field(t.day, 2) + " ";
  return out + Field(t.hour, 2) + ":" + Field(t.minute, 2) + ":" + Field(t.second, 2);
}

std::string ServiceUnitText(const Task& task) {
  std::string executable = ExecutableWord(task.program);
  if (executable.empty()) return {};
  std::string out = "[Unit]\nDescription=" + DescriptionOf(task) + "\n\n[Service]\nType=oneshot\n";
  for (const auto& [name, value] : task.environment) out += "Environment=" + UnitQuote(name + "=" + value, false) + "\n";
  return out + "ExecStart=" + executable + " /SAGERUN\n";
}

std::string TimerUnitText(const Task& task) {
  std::string calendar = OnCalendarOf(TaskFirstTime(task.record.data()));
  if (calendar.empty()) return {};
  return "[Unit]\nDescription=" + DescriptionOf(task) + "\n\n[Timer]\nOnCalendar=" + calendar +
         "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

TimerInstall InstallTimer(const Task& task) {
  std::string timer = TimerUnitText(task);
  std::string directory = UnitDirectory();
  if (timer.empty() || directory.empty() || !MakeDirectories(directory)) return TimerInstall::kFailed;
  // A program that systemd cannot name in a unit is refused as systemd itself would refuse it.
  const std::string serviceText = ServiceUnitText(task);
  if (serviceText.empty()) return TimerInstall::kRefused;
  const std::string service = UnitPath(directory, task, ".service");
  const std::string timerPath = UnitPath(directory, task, ".timer");
  if (!WriteFileAtomically(service, serviceText, 0600) ||
      !WriteFileAtomically(timerPath, timer, 0600)) {
    RemoveTimerFrom(directory, task);
    return TimerInstall::kFailed;
  }
  // systemd's own reading of the units before they are enabled: a line it does not take is
  // only logged by the manager, and the timer would start nothing. Without the tool (status -1:
  // not installed, or not answering) the units go as written.
  ToolResult verified = RunTool({"systemd-analyze", "--user", "verify", service, timerPath});
  if (verified.status > 0) {
    unlink(service.c_str());
    unlink(timerPath.c_str());
    return TimerInstall::kRefused;
  }
  if (Systemctl({"daemon-reload"}) && Systemctl({"enable", "--now", task.name + ".timer"}))
    return TimerInstall::kInstalled;
  RemoveTimerFrom(directory, task);
  return TimerInstall::kFailed;
}

void RemoveTimer(const Task& task) { RemoveTimerFrom(UnitDirectory(), task); }

}  // namespace vb::sage
