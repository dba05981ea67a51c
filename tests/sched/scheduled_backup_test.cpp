// The real program in a sandboxed user: a start registers through our agent library, and the
// timer's service or the crontab line that the agent wrote, run by hand as the user manager or
// cron runs it, performs the unattended backup. --help and --version never register.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sched/program_trust.h"
#include "tests/sched/sandbox.h"
#include "tests/sched/written_schedule.h"
#include "tests/support/readers.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vbtest::CommandOptions;
using vbtest::CommandResult;
using vbtest::Exists;
using vbtest::ReadFile;
using vbtest::Sandbox;
using vbtest::WriteFile;

// One job, C: to D:, started at once when run unattended.
const char* kSettings = "[Options]\nAutoStartDelay=0\n[Backup]\nList0=\"Backup: C: --> D:, \"\n";

// Every program start here is bounded, so that a run that waits for input fails instead of
// hanging the suite.
CommandResult RunBounded(std::vector<std::string> argv, const CommandOptions& options) {
  argv.insert(argv.begin(), {"/usr/bin/timeout", "60"});
  return vbtest::RunCommand(argv, options);
}

class ScheduledBackupTest : public testing::TestWithParam<Sandbox::Scheduler> {
 protected:
  void SetUp() override {
#ifndef VELTBACK_PROGRAM
    GTEST_SKIP() << "veltback is not built";
#else
    // veltback and libsage.so side by side, as they are installed. The schedule names the program
    // by its full path: a copy in the sandbox keeps the schedule out of the build tree.
    vbtest::MakeDirs(bin);
    fs::copy_file(VELTBACK_PROGRAM, program);
    fs::copy_file(SAGE_LIBRARY, bin + "/libsage.so");
    for (const char* d : {"Letters/Old", "Photos", "Empty"}) vbtest::MakeDirs(src + "/" + d);
    vbtest::MakeDirs(dst);
    WriteFile(src + "/notes.txt", "the first line\nthe second line\n");
    WriteFile(src + "/Letters/ada.txt", "Dear Ada,\nthe backup works.\n");
    WriteFile(src + "/Letters/Old/1999.txt", std::string(5000, 'z'));
    std::string photo;
    for (unsigned i = 0; i < 40000; ++i) photo += static_cast<char>((i * 2654435761u) >> 24);
    WriteFile(src + "/Photos/beach.jpg", photo);
    WriteFile(config, kSettings);
#endif
  }

  std::map<std::string, std::string> StartEnv() const {
    return {{"VELTBACK_CONFIG", config}, {"VELTBACK_DRIVES", "C=" + src + ";D=" + dst}};
  }

  // The folders below D:\BAK_C that hold an archive.
  std::set<std::string> ArchivedFolders() const {
    std::set<std::string> folders;
    if (!Exists(dst + "/BAK_C")) return folders;
    for (const auto& entry : fs::recursive_directory_iterator(dst + "/BAK_C"))
      if (entry.path().filename() == "$backup.zip")
        folders.insert(fs::relative(entry.path().parent_path(), dst + "/BAK_C").string());
    return folders;
  }

  // systemd's own check of the units, where it is installed: the program's path holds a space.
  void ExpectVerified(const std::vector<std::string>& units) const {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) return;
    std::vector<std::string> argv = {"/usr/bin/systemd-analyze", "verify", "--user"};
    argv.insert(argv.end(), units.begin(), units.end());
    CommandOptions options = box.Options();
    options.env["PATH"] = "/usr/bin:/bin";
    CommandResult checked = RunBounded(argv, options);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.err, "");
  }

  // The timer's service or the crontab line, run by hand with nothing on standard input.
  CommandResult RunTheSchedule() const {
    if (GetParam() == Sandbox::kSystemd) {
      std::vector<std::string> services = box.Files(box.units, ".service");
      if (services.size() != 1) return {-1, "", "not one service unit"};
      std::string unit = ReadFile(box.units + "/" + services[0]);
      std::vector<std::string> command = vbtest::ServiceCommand(unit);
      EXPECT_EQ(command, (std::vector<std::string>{program, "/SAGERUN"})) << unit;
      ExpectVerified({box.units + "/" + services[0], box.units + "/" + box.Files(box.units, ".timer").at(0)});
      return RunBounded(command, vbtest::ServiceOptions(box, unit));
    }
    std::string line = vbtest::WrittenCronLine(Exists(box.state + "/crontab") ? ReadFile(box.state + "/crontab") : "");
    if (line.empty()) return {-1, "", "no crontab line"};
    return RunBounded({"/bin/sh", "-c", vbtest::CronCommand(line)}, vbtest::CronOptions(box));
  }

  Sandbox box{GetParam()};
  std::string bin = box.path() + "/opt/velt back/bin";
  std::string program = bin + "/veltback";
  std::string src = box.path() + "/my files";
  std::string dst = box.path() + "/backup disk";
  std::string config = box.path() + "/VeltBack.conf";
};

TEST_P(ScheduledBackupTest, TheWrittenScheduleRunsTheUnattendedBackup) {
  // A start without a display: start-up registers, then the options sheet cannot open.
  CommandResult start = RunBounded({program}, box.Options(StartEnv()));
  EXPECT_EQ(start.exitCode, 2) << start.err;
  ASSERT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u) << start.err;
  if (GetParam() == Sandbox::kSystemd) {
    EXPECT_EQ(box.Files(box.state, ".timer").size(), 1u) << "the timer is enabled";
  }
  ASSERT_TRUE(ArchivedFolders().empty()) << "the registering start backed nothing up";

  auto before = box.Snapshot();
  const std::string tool = GetParam() == Sandbox::kSystemd ? "systemctl" : "crontab";
  const std::string toolLog = box.Log(tool);
  CommandResult run = RunTheSchedule();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The scheduled start registers too: it finds its own task and only looks.
  auto after = box.Snapshot();
  for (const auto& [name, content] : before) {
    if (name == config) continue;  // the counter moves on
    EXPECT_EQ(after[name], content) << name;
  }
  EXPECT_EQ(box.Log(tool), toolLog + (GetParam() == Sandbox::kSystemd ? "--user show-environment\n" : "-l\n"));
  EXPECT_EQ(ArchivedFolders(), (std::set<std::string>{".", "Letters", "Letters/Old", "Photos"}));
  for (const std::string& folder : ArchivedFolders()) {
    vbtest::ReadersVerdict verdict =
        vbtest::CheckWithReaders(dst + "/BAK_C/" + folder + "/$backup.zip", src + "/" + folder, true);
    EXPECT_TRUE(verdict.ok) << folder << ": " << verdict.output;
  }
  // The run's log lies in the user's state folder, where an unattended run leaves its trace, and
  // is the user's alone; nothing is written beside the program.
  const std::string logPath = box.home + "/.local/state/VeltBack/VeltBack.LOG";
  std::string log = Exists(logPath) ? ReadFile(logPath) : "";
  struct stat st;
  ASSERT_EQ(stat(logPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(logPath.substr(0, logPath.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(box.Files(bin, ""), (std::vector<std::string>{"libsage.so", "veltback"}));
  EXPECT_NE(log.find("Created: D:\\BAK_C\\Letters\\Old\\$backup.zip"), std::string::npos) << log;
}

// A start of the windows program (veltback hands over to it when a display is present; here the
// display refuses it, so it runs on the terminal) schedules veltback itself, which a scheduled run
// needs: it loads none of the windows' libraries.
TEST_P(ScheduledBackupTest, AStartOfTheWindowsProgramSchedulesVeltbackItself) {
#ifndef VELTBACK_WINDOWS_PROGRAM
  GTEST_SKIP() << "the windows program is not built";
#else
  const std::string windows = bin + "/veltback-windows";
  fs::copy_file(VELTBACK_WINDOWS_PROGRAM, windows);
  std::map<std::string, std::string> env = StartEnv();
  env["DISPLAY"] = ":97";  // no server: the windows cannot open
  CommandOptions options = box.Options(env);
  options.unsetEnv.push_back("QT_QPA_PLATFORM");  // Qt's own platform would open them anyway
  options.unsetEnv.push_back("WAYLAND_DISPLAY");
  CommandResult start = RunBounded({windows}, options);
  EXPECT_EQ(start.exitCode, 2) << start.err;
  ASSERT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u) << start.err;
  if (GetParam() == Sandbox::kCron) {
    const std::string line = vbtest::WrittenCronLine(ReadFile(box.state + "/crontab"));
    EXPECT_NE(line.find(program), std::string::npos) << line;
    EXPECT_EQ(line.find("veltback-windows"), std::string::npos) << line;
  }
  CommandResult run = RunTheSchedule();  // a service is checked to name veltback
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ArchivedFolders(), (std::set<std::string>{".", "Letters", "Letters/Old", "Photos"}));
#endif
}

// The program in a build below a world-writable folder: its unattended run backs up as always,
// registers no task and says why in its log, once; no "SAGE Error" is shown.
TEST_P(ScheduledBackupTest, AProgramOthersCouldReplaceIsNotScheduledAndTheLogSaysWhy) {
  const std::string shared = box.path() + "/shared";
  const std::string copy = shared + "/build/bin/veltback";
  vbtest::MakeDirs(shared + "/build/bin");
  fs::copy_file(VELTBACK_PROGRAM, copy);
  fs::copy_file(SAGE_LIBRARY, shared + "/build/bin/libsage.so");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  CommandResult r = RunBounded({copy, "/SAGERUN"}, box.Options(StartEnv()));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("SAGE Error"), std::string::npos) << r.err;
  EXPECT_EQ(ArchivedFolders(), (std::set<std::string>{".", "Letters", "Letters/Old", "Photos"}));
  const std::string log = ReadFile(box.home + "/.local/state/VeltBack/VeltBack.LOG");
  const std::string why = "VeltBack: The daily backup is not scheduled for this program: " + shared +
                          " is writable by other users.";
  ASSERT_NE(log.find(why), std::string::npos) << log;
  EXPECT_EQ(log.find(why, log.find(why) + 1), std::string::npos) << "said once";
  EXPECT_FALSE(Exists(box.store));
  EXPECT_TRUE(box.Files(box.units, "").empty());
  EXPECT_FALSE(Exists(box.state + "/crontab"));
}

INSTANTIATE_TEST_SUITE_P(Schedulers, ScheduledBackupTest, testing::Values(Sandbox::kSystemd, Sandbox::kCron),
                         [](const testing::TestParamInfo<Sandbox::Scheduler>& info) {
                           return info.param == Sandbox::kSystemd ? std::string("SystemdTimer") : "Crontab";
                         });

TEST(HelpAndVersionTest, NeverRegisterWithTheAgent) {
#ifndef VELTBACK_PROGRAM
  GTEST_SKIP() << "veltback is not built";
#else
  Sandbox box(Sandbox::kSystemd);  // libsage.so lies beside the built program
  const std::string data = box.home + "/.local/share";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"/SAGERUN", "--help"}}) {
    std::vector<std::string> argv = {VELTBACK_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult r = RunBounded(argv, box.Options());
    EXPECT_EQ(r.exitCode, 0) << args[0] << r.err;
    EXPECT_NE(r.out.find("veltback"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(Exists(data)) << "something was written below the data folder";
  EXPECT_FALSE(Exists(box.units));
  EXPECT_EQ(box.Log("systemctl"), "") << "the agent was not even asked";

  // Any other start in the same sandbox does register: the agent was there to be found.
  if (std::string problem = vb::ProgramTrustProblem(VELTBACK_PROGRAM); !problem.empty())
    GTEST_SKIP() << "the agent schedules nothing for the built program: " << problem;
  RunBounded({VELTBACK_PROGRAM}, box.Options());
  EXPECT_TRUE(Exists(box.store + "/registry.reg"));
#endif
}

}  // namespace
