/*
 * Loads the agent's library at run time, resolves its entry points into one process-wide table and
 * calls them through typed casts. Adding a task opens the connection, searches the agent's list
 * for the friendly name, and then either hands the found record back or adds a new one before
 * closing. An open that fails empties the table again, so between calls a loaded module means that
 * its entry points are resolved.
 */
#include "sched/sage_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "sched/sage_api.h"
#include "sched/task_record.h"

namespace vb {
namespace {

// Process-wide and unlocked: it is used once, on the main thread, during start-up.
struct Binding {
  void* module = nullptr;
  void* entries[10] = {};
};
Binding g_binding;

// The index must be the position in kSageEntryPoints and Fn the signature that belongs to it; the
// cast checks neither.
template <typename Fn>
Fn Entry(int index) {
  return reinterpret_cast<Fn>(g_binding.entries[index]);
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  // "/opt/vb/veltback" gives "/opt/vb"; a program directly in "/" gives an empty text, and
  // LoadLibrary then skips the folder.
  return exe.substr(0, exe.find_last_of('/'));
}

void* LoadLibrary() {
  const char* chosen = std::getenv("VELTBACK_SAGE");
  // An empty variable counts as unset. A named file that fails to load is final: no other place is
  // tried.
  if (chosen && *chosen) {
    if (std::string(chosen) == "none") return nullptr;
    return dlopen(chosen, RTLD_NOW | RTLD_LOCAL);
  }
  std::string dir = ProgramDirectory();
  std::string beside = dir + "/libsage.so";
  if (!dir.empty() && access(beside.c_str(), F_OK) == 0)
    if (void* module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  return dlopen("libsage.so", RTLD_NOW | RTLD_LOCAL);
}

void Release() {
  if (g_binding.module) dlclose(g_binding.module);
  g_binding = Binding{};
}

}  // namespace

bool SystemAgentInstalled() {
  if (g_binding.module) return true;
  void* module = LoadLibrary();
  if (module) dlclose(module);
  return module != nullptr;
}

int SystemAgentOpen() {
  if (!g_binding.module) {
    g_binding.module = LoadLibrary();
    if (!g_binding.module) return 1;
    for (int i = 0; i < 10; ++i) {
      g_binding.entries[i] = dlsym(g_binding.module, kSageEntryPoints[i]);
      if (!g_binding.entries[i]) {
        Release();
        return -16;
      }
    }
  }
  // Here 0 means that no agent is present, unlike the other calls, where 0 is success.
  if (Entry<SageDetectFn>(0)() == 0) {
    Release();
    return 1;
  }
  int result = Entry<SageInitializeFn>(1)();
  if (result == 0) return 0;
  Release();
  return result;
}

int SystemAgentClose() {
  if (!g_binding.module) return 0;
  int result = Entry<SageEndFn>(2)();
  Release();
  return result;
}

int SystemAgentAddTask(const std::string& program, const std::string& friendlyName) {
  int opened = SystemAgentOpen();
  if (opened != 0) return opened;

  const unsigned char* records = nullptr;
  std::uint32_t recordSize = 0;
  std::uint32_t count = Entry<SageGetTaskListFn>(4)(&records, &recordSize);
  for (std::uint32_t i = 0; records && i < count; ++i) {
    const unsigned char* found = records + std::size_t{i} * kTaskRecordSize;
    if (TaskFriendlyName(found) == friendlyName) {
      // The task as it stands, handed back: an agent that runs the program which changed a task
      // points it at this one; nothing else about it changes.
      TaskRecord same;
      // The array stays valid only until the next call to the agent, so the change call gets a
      // copy.
      std::copy(found, found + kTaskRecordSize, same.begin());
      Entry<SageChangeTaskFn>(5)(same.data());
      SystemAgentClose();
      return 1;
    }
  }

  TaskRecord record = BuildTaskRecord(program, friendlyName);
  std::uint32_t taskId = 0;
  Entry<SageAddTaskFn>(3)(record.data(), &taskId);
  return SystemAgentClose();
}

}  // namespace vb
