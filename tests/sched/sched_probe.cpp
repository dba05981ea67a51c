// A stand-in for veltback in the scheduler's tests. Started with /SAGERUN, it is the scheduled
// program: it appends its arguments and the variables that a run depends on to $PROBE_RUNS.
// Started otherwise, it is start-up: it registers with the System Agent, printing what would be
// shown under "SAGE Error" and what would go into the log, then says that start-up goes on.
// "--add-task NAME" adds a task of that friendly name and prints the result; "--next-run" prints
// when the scheduled run next happens and where its schedule lives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sched/next_run.h"
#include "sched/sage_binding.h"
#include "sched/system_agent_register.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "/SAGERUN") != 0) continue;
    const char* runs = std::getenv("PROBE_RUNS");
    FILE* f = runs ? std::fopen(runs, "a") : nullptr;
    if (!f) return 3;
    std::fprintf(f, "run");
    for (int j = 1; j < argc; ++j) std::fprintf(f, " [%s]", argv[j]);
    for (const char* name : {"VELTBACK_CONFIG", "VELTBACK_DRIVES"}) {
      const char* value = std::getenv(name);
      std::fprintf(f, "\n%s%s%s", name, value ? "=" : " unset", value ? value : "");
    }
    std::fprintf(f, "\n");
    return std::fclose(f) == 0 ? 0 : 3;
  }
  if (argc == 2 && std::strcmp(argv[1], "--next-run") == 0) {
    const vb::NextRun next = vb::NextScheduledRun(vb::ScheduledTaskName());
    std::printf("%s\n%s\n", next.text.c_str(), next.source.c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--add-task") == 0) {
    std::printf("result %d\n", vb::SystemAgentAddTask("VeltBack.exe", argv[2]));
    return 0;
  }
  vb::SystemAgentRegister(
      [](const std::string& caption, const std::string& text) {
        std::printf("message box \"%s\": %s\n", caption.c_str(), text.c_str());
      },
      [](const std::string& text) { std::printf("log: %s\n", text.c_str()); });
  std::printf("start-up goes on\n");
  return 0;
}
