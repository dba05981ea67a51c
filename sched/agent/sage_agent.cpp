#include "sched/agent/sage_agent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/windows_program.h"
#include "sched/agent/cron_table.h"
#include "sched/agent/systemd_timer.h"
#include "sched/agent/task_store.h"
#include "sched/program_trust.h"
#include "sched/sage_store.h"
#include "sched/task_record.h"

#define SAGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vb::sage {
namespace {

enum Backend { kUnknown = -1, kNone = 0, kSystemd = 1, kCron = 2 };

// The connection state of the process that loaded the library.
Backend g_backend = kUnknown;
bool g_connected = false;
int g_lockFd = -1;
std::vector<unsigned char> g_list;

std::string DisabledMarker() { return SageStoreDirectory() + "/disabled"; }
bool AgentEnabled() { return access(DisabledMarker().c_str(), F_OK) != 0; }

std::string CurrentDirectory() {
  char dir[PATH_MAX];
  return getcwd(dir, sizeof dir) ? dir : "";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The program that loaded the library: the schedule runs it by its full path.
std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (EndsWith(exe, deleted)) exe.resize(exe.size() - deleted.size());
  // The windows program is veltback handed over to a display: a schedule runs veltback itself,
  // which needs none of the windows' libraries when it runs alone.
  const std::string windows = std::string("/") + vb::kWindowsProgramName;
  if (EndsWith(exe, windows)) {
    std::string beside = exe.substr(0, exe.size() - windows.size()) + "/veltback";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return exe;
}

// The variables of this start that choose what a run does, so that the schedule runs the same.
// A scheduler starts its commands with little more than HOME and PATH.
std::vector<std::pair<std::string, std::string>> CarriedEnvironment() {
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"VELTBACK_CONFIG", "VELTBACK_DRIVES", "VELTBACK_LOG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text = value;
    // A relative file means the one of this start's folder; the schedule runs elsewhere.
    if (std::string(name) != "VELTBACK_DRIVES" && text[0] != '/') text = CurrentDirectory() + "/" + text;
    env.emplace_back(name, text);
  }
  // The base folders of the settings, the log and the agent's store, where this start has them
  // somewhere other than their default places (a relative one counts for nothing anywhere).
  std::string home = SageHomeDirectory();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  for (const auto& [name, fallback] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                       std::pair{"XDG_DATA_HOME", ".local/share"},
                                       std::pair{"XDG_STATE_HOME", ".local/state"}}) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') continue;
    std::string text = value;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (!home.empty() && text == home + "/" + fallback) continue;
    env.emplace_back(name, value);
  }
  return env;
}

// A task whose record and variables can be written in the form of its schedule.
bool Writable(const Task& task) {
  return !task.program.empty() &&
         !(task.schedule == "systemd" ? TimerUnitText(task) : CronLineOf(task)).empty();
}

// Makes the task's schedule. A timer whose units systemd refuses becomes a crontab line where
// cron answers (the task then says so in its schedule).
bool Install(Task& task) {
  if (!AgentEnabled()) return true;
  if (task.schedule != "systemd") return InstallCronLine(task);
  TimerInstall timer = InstallTimer(task);
  if (timer == TimerInstall::kRefused && !CronLineOf(task).empty() && CronAnswers()) {
    task.schedule = "cron";
    return InstallCronLine(task);
  }
  return timer == TimerInstall::kInstalled;
}

void Uninstall(const Task& task) {
  if (task.schedule == "systemd") RemoveTimer(task);
  else RemoveCronLine(task);
}

bool ValidRecord(const unsigned char* record) {
  return record && TaskRecordSizeField(record) == kTaskRecordSize && !TaskFriendlyName(record).empty();
}

std::optional<Task> FindTask(const std::string& friendlyName) {
  for (Task& task : LoadTasks())
    if (TaskFriendlyName(task.record.data()) == friendlyName) return task;
  return std::nullopt;
}

Task NewTask(const unsigned char* record) {
  Task task;
  std::copy(record, record + kTaskRecordSize, task.record.begin());
  task.name = TaskName(TaskFriendlyName(record));
  task.program = ProgramPath();
  task.environment = CarriedEnvironment();
  task.schedule = g_backend == kSystemd ? "systemd" : "cron";
  return task;
}

// Makes the task's schedule and then keeps its record: a task whose schedule failed is not kept,
// so the next start adds it again.
int InstallAndSave(Task task) {
  if (!Writable(task)) return kBadRecord;
  if (!Install(task)) return kScheduleFailed;
  if (!SaveTask(task)) {
    Uninstall(task);
    return kStoreFailed;
  }
  return 0;
}

// Change, remove, lock and unlock: the named task, when it may be touched.
int WithTask(const unsigned char* record, bool evenLocked, int (*action)(Task&, const unsigned char*)) {
  if (!g_connected) return kNotConnected;
  if (!ValidRecord(record)) return kBadRecord;
  std::optional<Task> task = FindTask(TaskFriendlyName(record));
  if (!task) return kNoSuchTask;
  if (task->locked && !evenLocked) return kTaskLocked;
  return action(*task, record);
}

int SetLocked(Task& task, bool locked) {
  task.locked = locked;
  return SaveTask(task) ? 0 : kStoreFailed;
}

}  // namespace
}  // namespace vb::sage

using namespace vb;
using namespace vb::sage;

SAGE_EXPORT int System_Agent_Detect() {
  g_backend = SystemdAnswers() ? kSystemd : CronAnswers() ? kCron : kNone;
  return g_backend;
}

SAGE_EXPORT int System_Agent_Initialize() {
  if (g_connected) return 0;
  if (g_backend == kUnknown) System_Agent_Detect();
  if (g_backend == kNone) return kNoScheduler;
  std::string store = SageStoreDirectory();
  if (!MakeDirectories(store)) return kStoreFailed;
  // One program at a time: two starts at once must not both add the task.
  int fd = open((store + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kStoreFailed;
  for (int tries = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
    if (tries == 200) {
      close(fd);
      return kAgentBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_lockFd = fd;
  g_connected = true;
  return 0;
}

SAGE_EXPORT int System_Agent_End() {
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = -1;
  g_connected = false;
  g_list.clear();
  return 0;
}

SAGE_EXPORT int System_Agent_Add_Task(const unsigned char* record, std::uint32_t* taskId) {
  if (!g_connected) return kNotConnected;
  if (!ValidRecord(record)) return kBadRecord;
  if (FindTask(TaskFriendlyName(record))) return kTaskExists;
  if (!ProgramTrustProblem(ProgramPath()).empty()) return kUntrustedProgram;
  Task task = NewTask(record);
  int result = InstallAndSave(task);
  if (result == 0 && taskId) *taskId = TaskNameHash(TaskFriendlyName(record));
  return result;
}

SAGE_EXPORT std::uint32_t System_Agent_Get_Task_List(const unsigned char** records, std::uint32_t* recordSize) {
  g_list.clear();
  if (recordSize) *recordSize = kTaskRecordSize;
  if (records) *records = nullptr;
  if (!g_connected || !records) return 0;
  std::vector<Task> tasks = LoadTasks();
  for (const Task& task : tasks) g_list.insert(g_list.end(), task.record.begin(), task.record.end());
  *records = g_list.data();
  return static_cast<std::uint32_t>(tasks.size());
}

SAGE_EXPORT int System_Agent_Change_Task(const unsigned char* record) {
  return WithTask(record, false, [](Task& old, const unsigned char* r) {
    if (!ProgramTrustProblem(ProgramPath()).empty()) return int{kUntrustedProgram};
    Task task = NewTask(r);
    task.schedule = old.schedule;
    // The task handed back as it stands only follows the program to where it runs now: with the
    // same program there is nothing to do, and its carried variables stay.
    if (std::equal(old.record.begin(), old.record.end(), r)) {
      if (old.program == task.program) return 0;
      task.environment = old.environment;
    }
    if (!Writable(task)) return int{kBadRecord};
    Uninstall(old);
    int result = InstallAndSave(task);
    if (result != 0) InstallAndSave(old);
    return result;
  });
}

SAGE_EXPORT int System_Agent_Remove_Task(const unsigned char* record) {
  return WithTask(record, false, [](Task& task, const unsigned char*) {
    Uninstall(task);
    return DeleteTask(task) ? 0 : int{kStoreFailed};
  });
}

SAGE_EXPORT int System_Agent_Enable(int enable) {
  if (!g_connected) return kNotConnected;
  if ((enable != 0) == AgentEnabled()) return 0;
  std::vector<Task> tasks = LoadTasks();
  if (!enable) {
    for (const Task& task : tasks) Uninstall(task);
    return WriteFileAtomically(DisabledMarker(), "", 0600) ? 0 : kStoreFailed;
  }
  if (unlink(DisabledMarker().c_str()) != 0) return kStoreFailed;
  int result = 0;
  for (Task& task : tasks) {
    const std::string schedule = task.schedule;
    if (!Install(task)) result = kScheduleFailed;
    else if (task.schedule != schedule && !SaveTask(task)) result = kStoreFailed;
  }
  return result;
}

SAGE_EXPORT int System_Agent_Lock_Task(const unsigned char* record) {
  return WithTask(record, true, [](Task& task, const unsigned char*) { return SetLocked(task, true); });
}

SAGE_EXPORT int System_Agent_Unlock_Task(const unsigned char* record) {
  return WithTask(record, true, [](Task& task, const unsigned char*) { return SetLocked(task, false); });
}
