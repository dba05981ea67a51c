#include "sched/system_agent_register.h"

#include "platform/log_location.h"
#include "sched/agent_registry.h"
#include "sched/program_trust.h"
#include "sched/sage_binding.h"

namespace vb {
namespace {

constexpr const char* kProgram = "VeltBack.exe";
constexpr const char* kFriendlyName = "Velt Cross Backup Utility";

// Writes the program's key below the agent's key unless a "VeltBack" key exists, whatever it
// holds. The agent's key exists where the agent is installed. Failures are silent.
void DescribeProgram() {
  if (!SystemAgentInstalled()) return;
  std::string path = AgentRegistryPath();
  AgentRegistry registry;
  if (path.empty() || !registry.Load(path) || registry.HasKey("VeltBack")) return;
  registry.CreateKey("VeltBack");
  registry.SetString("VeltBack", "Friendly Name", kFriendlyName);
  registry.SetString("VeltBack", "Program", kProgram);
  registry.SetDword("VeltBack", "Settings", 1);
  const char* codes = "VeltBack\\Result Codes";
  registry.CreateKey(codes);
  registry.SetString(codes, "0", "Completed");
  registry.SetString(codes, "1", "Errors found");
  registry.SetString(codes, "2", "User Aborted");
  registry.SetString(codes, "Success", "0");
  registry.Save(path);
}

}  // namespace

void SystemAgentRegister(const SageErrorSink& showError, const SageNoteSink& note) {
  // The task would run this very file every day: where someone else could replace it, no task
  // names it, and one that exists stays as it is.
  if (std::string problem = ProgramTrustProblem(ProgramPath()); !problem.empty()) {
    if (SystemAgentInstalled() && note)
      note("The daily backup is not scheduled for this program: " + problem +
           ". Install VeltBack in a folder only you or root can change.");
    return;
  }
  DescribeProgram();
  int result = SystemAgentAddTask(kProgram, kFriendlyName);
  if (result < 0 && showError)
    showError("SAGE Error", "System Agent Error Nr. " + std::to_string(result));
}

const char* ScheduledTaskName() { return kFriendlyName; }

}  // namespace vb
