// Where the scheduled program lies: a task runs it daily, unattended, so it is registered only for
// a program that no one else can replace, and it follows the program to where it runs now. Its
// unit is quoted so that systemd runs exactly that file, and systemd's own check decides whether
// the timer is used or the crontab line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sched/program_trust.h"
#include "tests/sched/sandbox.h"
#include "tests/sched/written_schedule.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vbtest::Exists;
using vbtest::ReadFile;
using vbtest::Sandbox;

const std::string kGoesOn = "start-up goes on\n";

// A copy of the stand-in program and libsage.so in a folder of its own.
std::string CopyProgram(const std::string& folder) {
  vbtest::MakeDirs(folder);
  fs::copy_file(SCHED_PROBE, folder + "/sched_probe", fs::copy_options::overwrite_existing);
  fs::copy_file(SAGE_LIBRARY, folder + "/libsage.so", fs::copy_options::overwrite_existing);
  return folder + "/sched_probe";
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ProgramTrust, OnlyAFileNoOneElseCanReplace) {
  Sandbox box(Sandbox::kNeither);
  EXPECT_EQ(vb::ProgramTrustProblem(box.probe), "");
  const std::string shared = box.path() + "/shared";
  const std::string program = CopyProgram(shared + "/bin");
  struct Case {
    const char* what;
    std::string chmodPath;
    mode_t mode;
    std::string problem;
  } cases[] = {
      {"a folder above, world-writable and sticky like /tmp", shared, 01777, shared + " is writable by other users"},
      {"a folder above, group-writable", shared + "/bin", 0775, shared + "/bin is writable by other users"},
      {"the file itself, world-writable", program, 0757, program + " is writable by other users"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(c.chmodPath.c_str(), c.mode), 0);
    EXPECT_EQ(vb::ProgramTrustProblem(program), c.problem) << c.what;
    chmod(c.chmodPath.c_str(), c.chmodPath == program ? 0755 : 0755);
  }
  EXPECT_EQ(vb::ProgramTrustProblem(program), "");
  if (geteuid() == 0) {
    ASSERT_EQ(chown((shared + "/bin").c_str(), 65534, 65534), 0);
    EXPECT_EQ(vb::ProgramTrustProblem(program), shared + "/bin belongs to another user");
    chown((shared + "/bin").c_str(), 0, 0);
  }
  fs::create_symlink(program, shared + "/link");
  EXPECT_EQ(vb::ProgramTrustProblem(shared + "/link"), shared + "/link is a symbolic link");
  EXPECT_NE(vb::ProgramTrustProblem(shared + "/missing"), "");
  EXPECT_NE(vb::ProgramTrustProblem("relative/sched_probe"), "");
  // The shared temporary folder is writable by everyone.
  EXPECT_NE(vb::ProgramTrustProblem("/tmp"), "");
}

// A build below a folder that others can write: once it is deleted anyone can put a program
// there, and the task would run it every day. No task is written, the task that exists stays
// as it is, and the log says why once; no "SAGE Error" is shown for it.
TEST(ProgramPlaceTest, AProgramUnderAWorldWritableFolderRegistersNothing) {
  for (Sandbox::Scheduler scheduler : {Sandbox::kSystemd, Sandbox::kCron}) {
    Sandbox box(scheduler);
    const std::string shared = box.path() + "/shared";
    const std::string program = CopyProgram(shared + "/build/bin");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    vbtest::CommandResult r = vbtest::RunCommand({program}, box.Options());
    EXPECT_EQ(r.out, "log: The daily backup is not scheduled for this program: " + shared +
                         " is writable by other users. Install VeltBack in a folder only you or root "
                         "can change.\n" + kGoesOn);
    EXPECT_TRUE(fs::is_empty(box.home)) << "neither the agent's store nor a unit";
    EXPECT_EQ(box.Log("systemctl") + box.Log("crontab"), "");

    // The task of a program that lies well stays as it is when the other one starts.
    ASSERT_EQ(box.Start().out, kGoesOn);
    auto before = box.Snapshot();
    const std::string tools = box.Log("systemctl") + box.Log("crontab");
    r = vbtest::RunCommand({program}, box.Options());
    EXPECT_NE(r.out.find("log: The daily backup is not scheduled"), std::string::npos) << r.out;
    EXPECT_EQ(box.Snapshot(), before);
    EXPECT_EQ(box.Log("systemctl") + box.Log("crontab"), tools);
  }
}

// The task names the program that registered it; a start of the program from another place
// that lies well points the task at it, and keeps the task's carried settings file.
TEST(ProgramPlaceTest, ATaskFollowsTheProgramToWhereItRunsNow) {
  for (Sandbox::Scheduler scheduler : {Sandbox::kSystemd, Sandbox::kCron}) {
    Sandbox box(scheduler);
    const std::string config = box.path() + "/v.conf";
    ASSERT_EQ(box.Start({{"VELTBACK_CONFIG", config}}).out, kGoesOn);
    const std::string moved = CopyProgram(box.path() + "/installed/bin");
    vbtest::CommandResult r = vbtest::RunCommand({moved}, box.Options());
    EXPECT_EQ(r.out, kGoesOn);
    ASSERT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u);
    std::string written;
    std::vector<std::string> command;
    if (scheduler == Sandbox::kSystemd) {
      ASSERT_EQ(box.Files(box.units, ".service").size(), 1u);
      written = ReadFile(box.units + "/" + box.Files(box.units, ".service")[0]);
      command = vbtest::ServiceCommand(written);
      EXPECT_EQ(box.Files(box.state, ".timer").size(), 1u) << "enabled";
      EXPECT_EQ(vbtest::ServiceOptions(box, written).env["VELTBACK_CONFIG"], config) << written;
    } else {
      written = vbtest::WrittenCronLine(ReadFile(box.state + "/crontab"));
      EXPECT_NE(written.find("VELTBACK_CONFIG='" + config + "' "), std::string::npos) << written;
      EXPECT_EQ(ReadFile(box.state + "/crontab").find(box.probe), std::string::npos);
    }
    EXPECT_NE(written.find(moved), std::string::npos) << written;
    EXPECT_EQ(written.find(box.probe), std::string::npos) << written;
    // The program where the task points now only looks.
    auto before = box.Snapshot();
    EXPECT_EQ(vbtest::RunCommand({moved}, box.Options()).out, kGoesOn);
    EXPECT_EQ(box.Snapshot(), before);
  }
}

// A program path with characters that a unit's command line treats specially ('$' stays itself
// in the executable's name, '%' is a specifier, blanks and ';' split commands): the unit quotes
// it so that systemd's reading gives the path back, and systemd's own check takes it.
TEST(ProgramPlaceTest, TheUnitRunsAProgramWhosePathHoldsDollarsPercentsAndBlanks) {
  Sandbox box(Sandbox::kSystemd);
  const bool verified = access("/usr/bin/systemd-analyze", X_OK) == 0;
  if (verified) box.AddSystemdAnalyze(false);
  const std::string program = CopyProgram(box.path() + "/my $HOME ${x} 100% ;x");
  vbtest::CommandResult r = vbtest::RunCommand({program}, box.Options());
  EXPECT_EQ(r.out, kGoesOn) << r.err;
  ASSERT_EQ(box.Files(box.units, ".service").size(), 1u) << "systemd took the units";
  const std::string service = box.units + "/" + box.Files(box.units, ".service")[0];
  EXPECT_EQ(ModeOf(service), 0600u);
  EXPECT_EQ(ModeOf(box.units + "/" + box.Files(box.units, ".timer").at(0)), 0600u);
  EXPECT_EQ(ModeOf(box.store + "/tasks/" + box.Files(box.store + "/tasks", ".task").at(0)), 0600u);
  EXPECT_EQ(box.Files(box.state, ".timer").size(), 1u) << "enabled";
  EXPECT_FALSE(Exists(box.state + "/crontab"));
  const std::string unit = ReadFile(service);
  EXPECT_EQ(vbtest::ServiceCommand(unit), (std::vector<std::string>{program, "/SAGERUN"})) << unit;
  vbtest::CommandResult run = vbtest::RunCommand(vbtest::ServiceCommand(unit), vbtest::ServiceOptions(box, unit));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Exists(box.runs) && ReadFile(box.runs).starts_with("run [/SAGERUN]")) << unit;
  if (!verified) std::printf("systemd-analyze is not installed: systemd's own check was not run\n");
}

// systemd refuses an executable whose name holds a quote or a backslash, however it is written:
// such a program's task is a crontab line, which runs it.
TEST(ProgramPlaceTest, AProgramSystemdCannotNameIsRunByCron) {
  for (bool withAnalyze : {false, true}) {
    if (withAnalyze && access("/usr/bin/systemd-analyze", X_OK) != 0) continue;
    Sandbox box(Sandbox::kSystemd);
    if (withAnalyze) box.AddSystemdAnalyze(false);
    const std::string program = CopyProgram(box.path() + "/it's \"odd\" \\n");
    EXPECT_EQ(vbtest::RunCommand({program}, box.Options()).out, kGoesOn);
    EXPECT_TRUE(box.Files(box.units, "").empty());
    EXPECT_EQ(box.Log("systemctl").find("enable"), std::string::npos);
    std::string line = vbtest::WrittenCronLine(Exists(box.state + "/crontab") ? ReadFile(box.state + "/crontab") : "");
    ASSERT_TRUE(line.starts_with("0 8 * * * ")) << line;
    vbtest::CommandResult run = vbtest::RunCommand({"/bin/sh", "-c", vbtest::CronCommand(line)}, vbtest::CronOptions(box));
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
    EXPECT_TRUE(Exists(box.runs) && ReadFile(box.runs).starts_with("run [/SAGERUN]")) << line;
  }
}

// Units that systemd refuses would be enabled and never run: the task becomes a crontab line.
TEST(ProgramPlaceTest, UnitsThatSystemdRefusesBecomeACrontabLine) {
  Sandbox box(Sandbox::kSystemd);
  box.AddSystemdAnalyze(true);
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_NE(box.Log("systemd-analyze").find("--user verify " + box.units + "/"), std::string::npos);
  EXPECT_TRUE(box.Files(box.units, "").empty()) << "no unit stays behind";
  EXPECT_TRUE(box.Files(box.state, ".timer").empty()) << "nothing was enabled";
  EXPECT_EQ(box.Log("systemctl").find("enable"), std::string::npos);
  EXPECT_EQ(vbtest::WrittenCronLine(ReadFile(box.state + "/crontab")), "0 8 * * * '" + box.probe + "' /SAGERUN");
  const std::string task = box.store + "/tasks/" + box.Files(box.store + "/tasks", ".task").at(0);
  EXPECT_NE(ReadFile(task).find("cron"), std::string::npos) << ReadFile(task);
  // The next start finds its task and only looks.
  auto before = box.Snapshot();
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Snapshot(), before);
}

}  // namespace
