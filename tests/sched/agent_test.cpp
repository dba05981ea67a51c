// Our agent library end to end: the stand-in program starts in a sandboxed user, registers
// through libsage.so, and the timer or crontab line that was written runs it unattended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sched/sandbox.h"
#include "tests/sched/written_schedule.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using vbtest::Exists;
using vbtest::Lines;
using vbtest::ReadFile;
using vbtest::Sandbox;

const std::string kGoesOn = "start-up goes on\n";
const std::string kTaskName = "sage-Velt-Cross-Backup-Utility-";

TEST(AgentTest, WithoutTheAgentLibraryNothingIsWrittenAndStartUpGoesOn) {
  Sandbox box(Sandbox::kSystemd);
  // A copy of the program with no libsage.so beside it and none on the library path.
  std::string lone = box.path() + "/lone/veltback";
  vbtest::MakeDirs(box.path() + "/lone");
  std::filesystem::copy_file(SCHED_PROBE, lone);
  for (const std::vector<std::string>& argv : {std::vector<std::string>{lone}, {SCHED_PROBE}}) {
    auto options = box.Options(argv[0] == lone ? std::map<std::string, std::string>{}
                                               : std::map<std::string, std::string>{{"VELTBACK_SAGE", "none"}});
    vbtest::CommandResult r = vbtest::RunCommand(argv, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kGoesOn);
    EXPECT_TRUE(std::filesystem::is_empty(box.home));
    EXPECT_EQ(box.Log("systemctl"), "");
  }
}

TEST(AgentTest, FirstStartMakesOneTimerLaterStartsChangeNothing) {
  Sandbox box(Sandbox::kSystemd);
  vbtest::CommandResult first = box.Start();  // libsage.so is found beside the program
  ASSERT_EQ(first.out, kGoesOn) << first.err;
  EXPECT_TRUE(Exists(box.store + "/registry.reg"));
  std::vector<std::string> tasks = box.Files(box.store + "/tasks", ".task");
  ASSERT_EQ(tasks.size(), 1u);
  std::string name = tasks[0].substr(0, tasks[0].size() - 5);
  EXPECT_TRUE(name.starts_with(kTaskName)) << name;
  EXPECT_EQ(box.Files(box.units, ""), (std::vector<std::string>{name + ".service", name + ".timer"}));
  EXPECT_TRUE(Exists(box.state + "/enabled-" + name + ".timer"));
  EXPECT_EQ(ReadFile(box.units + "/" + name + ".timer"),
            "[Unit]\nDescription=Velt Cross Backup Utility\n\n[Timer]\nOnCalendar=*-*-* 08:00:00\n"
            "Persistent=true\n\n[Install]\nWantedBy=timers.target\n");
  EXPECT_EQ(ReadFile(box.units + "/" + name + ".service"),
            "[Unit]\nDescription=Velt Cross Backup Utility\n\n[Service]\nType=oneshot\nExecStart=\"" +
                box.probe + "\" /SAGERUN\n");
  EXPECT_NE(box.Log("systemctl").find("--user enable --now " + name + ".timer\n"), std::string::npos);

  auto before = box.Snapshot();
  std::string logBefore = box.Log("systemctl");
  for (int start = 0; start < 2; ++start) EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Snapshot(), before);
  EXPECT_EQ(box.Log("systemctl"), logBefore + "--user show-environment\n--user show-environment\n")
      << "later starts only look";
}

TEST(AgentTest, ADeletedTaskIsAddedAgainWithoutRewritingTheKey) {
  Sandbox box(Sandbox::kSystemd);
  ASSERT_EQ(box.Start().out, kGoesOn);
  std::string registry = box.store + "/registry.reg";
  struct stat before, after;
  ASSERT_EQ(stat(registry.c_str(), &before), 0);
  std::vector<std::string> tasks = box.Files(box.store + "/tasks", ".task");
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_EQ(unlink((box.store + "/tasks/" + tasks[0]).c_str()), 0);

  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Files(box.store + "/tasks", ".task"), tasks);
  ASSERT_EQ(stat(registry.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(box.Files(box.units, ".timer").size(), 1u) << "the same timer, not a second one";
}

TEST(AgentTest, AFriendlyNameDifferingOnlyInCaseIsAnotherTask) {
  Sandbox box(Sandbox::kSystemd);
  EXPECT_EQ(box.Start({}, {"--add-task", "velt cross backup utility"}).out, "result 0\n");
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Files(box.store + "/tasks", ".task").size(), 2u);
  std::vector<std::string> timers = box.Files(box.units, ".timer");
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(box.Files(box.state, ".timer").size(), 2u) << "both enabled";
  EXPECT_EQ(box.Start({}, {"--add-task", "velt cross backup utility"}).out, "result 1\n");
}

// A session that imported a base folder of its own into the service manager's environment: the
// manager still reads its units from the folder it started with, the one its search path names.
TEST(AgentTest, TheTimerGoesToTheManagersUnitFolderWhateverItsEnvironmentShows) {
  Sandbox box(Sandbox::kSystemd);
  const std::string imported = box.path() + "/imported";
  vbtest::WriteFile(box.state + "/imported-config", imported);
  EXPECT_EQ(box.Start({{"XDG_CONFIG_HOME", imported}}).out, kGoesOn);
  EXPECT_EQ(box.Files(box.units, ".timer").size(), 1u);
  EXPECT_EQ(box.Files(box.state, ".timer").size(), 1u) << "enabled";
  EXPECT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u);
  EXPECT_FALSE(Exists(imported + "/systemd"));
}

TEST(AgentTest, ARefusedTimerLeavesNoTaskAndTheNextStartTriesAgain) {
  Sandbox box(Sandbox::kSystemd);
  vbtest::WriteFile(box.state + "/enable-fails", "");
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_TRUE(box.Files(box.store + "/tasks", ".task").empty());
  EXPECT_TRUE(box.Files(box.units, "").empty());
  unlink((box.state + "/enable-fails").c_str());
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u);
  EXPECT_EQ(box.Files(box.state, ".timer").size(), 1u);
}

TEST(AgentTest, WithoutSystemdTheTaskIsACrontabLineBesideTheUsersOwn) {
  Sandbox box(Sandbox::kCron);
  const std::string own = "MAILTO=me@example.org\n15 3 * * 1 /usr/bin/true # mine\n";
  vbtest::WriteFile(box.state + "/crontab", own);
  ASSERT_EQ(box.Start().out, kGoesOn);
  std::string table = ReadFile(box.state + "/crontab");
  ASSERT_TRUE(table.starts_with(own)) << table;
  std::vector<std::string> added = Lines(table.substr(own.size()));
  ASSERT_EQ(added.size(), 2u) << table;
  EXPECT_TRUE(added[0].starts_with("# " + kTaskName) && added[0].ends_with(": Velt Cross Backup Utility"));
  EXPECT_EQ(added[1], "0 8 * * * '" + box.probe + "' /SAGERUN");
  EXPECT_EQ(box.Files(box.store + "/tasks", ".task").size(), 1u);
  EXPECT_FALSE(Exists(box.units));

  auto before = box.Snapshot();
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Snapshot(), before);
  EXPECT_EQ(box.Log("crontab"), "-l\n-l\n-\n-l\n") << "the later start only reads the table";
}

// The task record is deleted after the user edited the crontab: adding the task again replaces
// the task's line below its comment, also one the user extended, and never takes the user's own
// line that stands there once the task line was deleted by hand.
TEST(AgentTest, ATaskAddedAgainTakesOnlyItsOwnLineBelowItsComment) {
  const std::string mine = "30 2 * * * /usr/bin/true # mine";
  for (bool taskLineKept : {false, true}) {
    Sandbox box(Sandbox::kCron);
    ASSERT_EQ(box.Start().out, kGoesOn);
    std::vector<std::string> written = Lines(ReadFile(box.state + "/crontab"));
    ASSERT_EQ(written.size(), 2u);
    std::string below = taskLineKept ? written[1] + " >> /tmp/veltback.out 2>&1" : mine;
    vbtest::WriteFile(box.state + "/crontab", written[0] + "\n" + below + "\n");
    std::vector<std::string> tasks = box.Files(box.store + "/tasks", ".task");
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(unlink((box.store + "/tasks/" + tasks[0]).c_str()), 0);

    ASSERT_EQ(box.Start().out, kGoesOn);
    EXPECT_EQ(ReadFile(box.state + "/crontab"),
              (taskLineKept ? "" : mine + "\n") + written[0] + "\n" + written[1] + "\n");
  }
}

// A tool that closes its output and then never ends is given up on like one that keeps it open:
// start-up goes on (here with the crontab) instead of waiting for it.
TEST(AgentTest, AToolThatLetsGoOfItsOutputAndHangsIsGivenUpOn) {
  Sandbox box(Sandbox::kSystemd);
  vbtest::WriteFile(box.state + "/detached", "");
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_FALSE(Exists(box.state + "/answered")) << "start-up waited for the tool";
  EXPECT_EQ(vbtest::WrittenCronLine(ReadFile(box.state + "/crontab")), "0 8 * * * '" + box.probe + "' /SAGERUN");
}

// A tool that did not answer in time is asked nothing more during that start, so a stuck service
// manager costs one time limit, not one for each step of making and undoing the timer.
TEST(AgentTest, AToolThatDidNotAnswerIsNotAskedAgainDuringTheStart) {
  Sandbox box(Sandbox::kSystemd);
  vbtest::WriteFile(box.state + "/stuck", "");
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_EQ(box.Log("systemctl"), "--user show-environment\n--user show --property=UnitPath --value\n");
  EXPECT_TRUE(box.Files(box.store + "/tasks", ".task").empty()) << "no schedule, so no task";
  EXPECT_TRUE(box.Files(box.units, "").empty());
}

TEST(AgentTest, WithNeitherSchedulerTheAgentIsNotPresent) {
  Sandbox box(Sandbox::kNeither);
  EXPECT_EQ(box.Start().out, kGoesOn);
  EXPECT_FALSE(Exists(box.store + "/tasks"));
  EXPECT_FALSE(Exists(box.units));
  EXPECT_FALSE(Exists(box.state + "/crontab"));
}

// A start under VELTBACK_CONFIG and VELTBACK_DRIVES whose values hold every character that the
// unit file, the crontab or the shell treat specially.
struct CarriedStart {
  std::string config, drives, expected;
  explicit CarriedStart(const Sandbox& box) {
    config = box.path() + "/it's a \"conf\" 100% $HOME `x` \\n;.conf";
    drives = "C=" + box.path() + "/src dir;D=" + box.path() + "/dst %d $(id):removable";
    expected = "run [/SAGERUN]\nVELTBACK_CONFIG=" + config + "\nVELTBACK_DRIVES=" + drives + "\n";
  }
  std::map<std::string, std::string> Env() const { return {{"VELTBACK_CONFIG", config}, {"VELTBACK_DRIVES", drives}}; }
};

TEST(AgentTest, TheTimerRunsTheProgramUnattendedWithTheStartsVariables) {
  Sandbox box(Sandbox::kSystemd);
  CarriedStart start(box);
  ASSERT_EQ(box.Start(start.Env()).out, kGoesOn);
  std::vector<std::string> services = box.Files(box.units, ".service");
  ASSERT_EQ(services.size(), 1u);
  std::string unit = ReadFile(box.units + "/" + services[0]);

  // Run the service by hand: its Environment= lines, then its ExecStart= command line.
  vbtest::CommandOptions options = vbtest::ServiceOptions(box, unit);
  std::vector<std::string> command = vbtest::ServiceCommand(unit);
  ASSERT_EQ(command.size(), 2u) << unit;
  EXPECT_EQ(command[0], box.probe);
  vbtest::CommandResult run = vbtest::RunCommand(command, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(box.runs), start.expected) << unit;

  if (access("/usr/bin/systemd-analyze", X_OK) != 0 && access("/bin/systemd-analyze", X_OK) != 0)
    GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
  std::string timer = box.units + "/" + box.Files(box.units, ".timer").at(0);
  vbtest::CommandOptions verify = box.Options();
  verify.env["PATH"] = "/usr/bin:/bin";
  vbtest::CommandResult checked =
      vbtest::RunCommand({"systemd-analyze", "verify", "--user", timer, box.units + "/" + services[0]}, verify);
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_EQ(checked.err, "") << unit;
}

TEST(AgentTest, TheCrontabLineRunsAsWrittenUnderBinSh) {
  Sandbox box(Sandbox::kCron);
  CarriedStart start(box);
  ASSERT_EQ(box.Start(start.Env()).out, kGoesOn);
  std::string line = vbtest::WrittenCronLine(ReadFile(box.state + "/crontab"));
  ASSERT_TRUE(line.starts_with("0 8 * * * ")) << line;
  vbtest::CommandOptions options = vbtest::CronOptions(box);
  vbtest::CommandResult run = vbtest::RunCommand({"/bin/sh", "-c", vbtest::CronCommand(line)}, options);
  EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
  EXPECT_EQ(Exists(box.runs) ? ReadFile(box.runs) : "", start.expected) << line;
}

TEST(AgentTest, ARelativeSettingsFileIsCarriedAsTheStartsOwn) {
  Sandbox box(Sandbox::kCron);
  ASSERT_EQ(box.Start({{"VELTBACK_CONFIG", "sub/v.conf"}}).out, kGoesOn);
  std::string line = Lines(ReadFile(box.state + "/crontab")).at(1);
  EXPECT_NE(line.find("VELTBACK_CONFIG='" + box.home + "/sub/v.conf' "), std::string::npos) << line;
}

// A start whose settings, log and agent store live in folders of its own writes a schedule that
// finds them too; the default folders are not written out (the first test's unit has none). The
// timer itself is enabled, so it lies where the service manager reads units.
TEST(AgentTest, BaseFoldersOfTheirOwnAndTheLogFileAreCarried) {
  for (Sandbox::Scheduler scheduler : {Sandbox::kCron, Sandbox::kSystemd}) {
    Sandbox box(scheduler);
    const std::string config = box.path() + "/cfg", data = box.path() + "/data";
    ASSERT_EQ(box.Start({{"XDG_CONFIG_HOME", config},
                         {"XDG_DATA_HOME", data},
                         {"XDG_STATE_HOME", box.home + "/.local/state/"},  // the default, spelt otherwise
                         {"VELTBACK_LOG", "logs/v.log"}})
                  .out,
              kGoesOn);
    std::string written;
    if (scheduler == Sandbox::kCron) {
      written = vbtest::WrittenCronLine(ReadFile(box.state + "/crontab"));
      for (const std::string& assignment :
           {"XDG_CONFIG_HOME='" + config + "' ", "XDG_DATA_HOME='" + data + "' ", "VELTBACK_LOG='" + box.home + "/logs/v.log' "})
        EXPECT_NE(written.find(assignment), std::string::npos) << assignment << "\n" << written;
    } else {
      // The units go where the manager looks, which knows nothing of this start's folders.
      EXPECT_FALSE(Exists(config + "/systemd"));
      std::vector<std::string> services = box.Files(box.units, ".service");
      ASSERT_EQ(services.size(), 1u);
      written = ReadFile(box.units + "/" + services[0]);
      EXPECT_EQ(box.Files(box.units, ".timer").size(), 1u);
      vbtest::CommandOptions env = vbtest::ServiceOptions(box, written);
      EXPECT_EQ(env.env["XDG_CONFIG_HOME"], config) << written;
      EXPECT_EQ(env.env["XDG_DATA_HOME"], data) << written;
      EXPECT_EQ(env.env["VELTBACK_LOG"], box.home + "/logs/v.log") << written;
    }
    EXPECT_EQ(written.find("XDG_STATE_HOME"), std::string::npos) << written;
    EXPECT_EQ(box.Files(data + "/sage/tasks", ".task").size(), 1u);
  }
}

}  // namespace
