#pragma once
// A temporary world for end-to-end runs of veltback: drives, settings, log, home and runtime
// folders in one temporary folder, no display, no scheduler agent, and stand-ins for systemctl and
// crontab first on PATH, which no start may reach.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/scheduler_stand_ins.h"
#include "tests/support/temp_dir.h"

namespace vbtest {

class VeltBackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(src);
    MakeDirs(dst);
    MakeDirs(home);
    MakeDirs(runtime);
    path = SchedulerStandIns(tools);
  }
  void TearDown() override {
    EXPECT_EQ(SchedulerCalls(tools), "") << "a start reached for the scheduler";
  }

  std::map<std::string, std::string> Env() const {
    return {{"VELTBACK_DRIVES", drives.empty() ? "C=" + src + ";D=" + dst : drives},
            {"VELTBACK_CONFIG", config},
            {"VELTBACK_LOG", log},
            {"VELTBACK_SAGE", "none"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_RUNTIME_DIR", runtime},
            {"TZ", "UTC"},
            {"PATH", path}};
  }
  static std::vector<std::string> NoDisplay() { return {"DISPLAY", "WAYLAND_DISPLAY"}; }

  // Runs veltback with the words given; a line on standard input starts the countdown's run at
  // once, as the "&Start" button does.
  // Dropped to another user, the run is of a copy that this user can reach.
  CommandResult Run(const std::vector<std::string>& args, int dropToUid = -1) const {
    std::string program = BuiltProgram("bin/veltback");
    if (dropToUid >= 0) program = ProgramOthersCanRun(program);
    std::vector<std::string> argv = {"timeout", "60", program};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOptions options;
    options.env = Env();
    options.unsetEnv = NoDisplay();
    options.input = "\n";
    options.dropToUid = dropToUid;
    return RunCommand(argv, options);
  }

  // An unattended run (/SAGERUN) with more variables than the fixture's.
  CommandResult RunWith(const std::map<std::string, std::string>& extra) const {
    CommandOptions options;
    options.env = Env();
    for (const auto& [name, value] : extra) options.env[name] = value;
    options.unsetEnv = NoDisplay();
    options.input = "\n";
    return RunCommand({"timeout", "60", BuiltProgram("bin/veltback"), "/SAGERUN"}, options);
  }

  // Writes the settings file: "[Section]" lines and "Name=value" lines as given.
  void WriteSettings(const std::string& text) const { WriteFile(config, text); }

  TempDir tmp;
  std::string src = tmp / "c";
  std::string dst = tmp / "d";
  std::string home = tmp / "home";
  std::string runtime = tmp / "run";
  std::string config = tmp / "VeltBack.conf";
  std::string log = tmp / "VeltBack.LOG";
  std::string drives;  // empty: C is src, D is dst
  std::string tools = tmp / "tools";  // the stand-ins for systemctl and crontab
  std::string path;                   // PATH: the stand-ins first
};

// The names of an archive's entries, as Python's zipfile lists them, sorted.
std::vector<std::string> ArchiveNames(const std::string& archive);

// Lines of a text, split at CR LF.
std::vector<std::string> CrLfLines(const std::string& text);

}  // namespace vbtest
