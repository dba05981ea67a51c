#pragma once
// A user of its own for the scheduler's tests: HOME and the XDG folders in a temporary folder, and
// stand-ins for systemctl and crontab as the only programs on PATH. The stand-ins log what they
// were asked and keep their state (enabled timers, the crontab) in the sandbox, so nothing here
// ever touches a real user's schedule. The sandbox lies below TrustedTestBase(), not in the shared
// temporary folder: the agent schedules only a program that no one else can replace, and its
// stand-in program, with libsage.so beside it, is a copy in the sandbox.
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace vbtest {

// A folder for sandboxes that the agent accepts programs below (no one but this user and root can
// change it or a folder above it): the build folder, else ~/.cache; empty when neither is.
std::string TrustedTestBase();

// Why the agent schedules nothing for this test program itself (it lies in the build folder);
// empty when it does.
std::string OwnProgramProblem();

class Sandbox {
 public:
  enum Scheduler { kSystemd, kCron, kNeither };
  explicit Sandbox(Scheduler scheduler);
  // Puts systemd-analyze (the machine's own, or a stand-in that refuses every unit) among the tools.
  void AddSystemdAnalyze(bool refusing);

  // The variables of a process of the sandbox's user.
  std::map<std::string, std::string> Env() const;
  CommandOptions Options(const std::map<std::string, std::string>& extra = {}) const;
  // A start of the stand-in program, which registers with the agent.
  CommandResult Start(const std::map<std::string, std::string>& extra = {},
                      const std::vector<std::string>& args = {}) const;

  std::string Log(const std::string& tool) const;  // "systemctl" or "crontab"
  std::vector<std::string> Files(const std::string& dir, const std::string& suffix) const;
  // Every file below the sandbox with its content and modification time.
  std::map<std::string, std::string> Snapshot() const;

  const std::string& path() const { return dir_.path(); }
  std::string home, state, tools, units, store, runs;
  std::string probe;  // the stand-in program, with libsage.so beside it

 private:
  TempDir dir_;
};

}  // namespace vbtest
