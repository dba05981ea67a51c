// The command line: --help and --version, the modes that need a display, one run at a time.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "sched/program_trust.h"
#include "tests/e2e/spawned_program.h"
#include "tests/e2e/veltback_fixture.h"

namespace vbtest {
namespace {

using RunModesTest = VeltBackFixture;

TEST_F(RunModesTest, HelpAndVersionAnswerAndChangeNothing) {
  CommandResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: veltback"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("/SAGERUN"), std::string::npos);
  CommandResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("veltback ", 0), 0u) << version.out;
  EXPECT_FALSE(Exists(config));
  EXPECT_FALSE(Exists(log));
}

// -h and -? are the help words too; none of the help words registers with the scheduler, even
// where an agent library is at hand and the service manager and cron would answer.
TEST_F(RunModesTest, EveryHelpWordPrintsTheUsageAndSchedulesNothing) {
  const std::string bin = tmp / "bin";
  const std::string calls = tmp / "calls";
  MakeDirs(bin);
  for (const char* tool : {"systemctl", "crontab"}) {
    WriteFile(bin + "/" + tool, "#!/bin/sh\necho \"$0 $*\" >> '" + calls + "'\nexit 0\n");
    chmod((bin + "/" + tool).c_str(), 0755);
  }
  for (const char* word : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(word);
    CommandOptions options;
    options.env = Env();
    options.env["VELTBACK_SAGE"] = BuiltProgram("bin/libsage.so");
    options.env["PATH"] = bin + ":" + std::getenv("PATH");
    options.unsetEnv = NoDisplay();
    CommandResult r = RunCommand({"timeout", "60", BuiltProgram("bin/veltback"), word}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Usage: veltback"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("man veltback"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(Exists(calls)) << ReadFile(calls);
  EXPECT_FALSE(Exists(home + "/.local/share/sage"));
  EXPECT_FALSE(Exists(config));
}

// Without VELTBACK_LOG the log lies in the user's state folder, the user's alone, and --help says
// where; nothing is written beside the program, whose folder others may be able to write.
TEST_F(RunModesTest, TheLogLiesInTheStateFolderAndHelpSaysWhere) {
  WriteFile(src + "/f.txt", "f");
  WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nList0=\"Backup: C: --> D:, \"\n");
  const std::string stateLog = home + "/.local/state/VeltBack/VeltBack.LOG";
  CommandOptions options;
  options.env = Env();
  options.env.erase("VELTBACK_LOG");
  options.unsetEnv = NoDisplay();
  options.unsetEnv.push_back("VELTBACK_LOG");
  options.input = "\n";
  const std::string program = BuiltProgram("bin/veltback");
  CommandResult help = RunCommand({program, "--help"}, options);
  EXPECT_NE(help.out.find("Log:      " + stateLog + "\n"), std::string::npos) << help.out;
  CommandResult r = RunCommand({"timeout", "60", program, "/SAGERUN"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(Exists(stateLog));
  EXPECT_NE(ReadFile(stateLog).find("Created: D:\\BAK_C\\$backup.zip"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(stateLog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((home + "/.local/state/VeltBack").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(Exists(program + ".LOG"));
  EXPECT_FALSE(Exists(BuiltProgram("bin/veltback.LOG")));
  // VELTBACK_LOG still names another file.
  EXPECT_NE(Run({"--help"}).out.find("Log:      " + log + "\n"), std::string::npos);
}

TEST_F(RunModesTest, TheSheetModesNeedADisplay) {
  WriteSettings("[Backup]\nCounter=50\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-a"}, {"/SAGESET"}, {"/SAGERUN", "/SAGESET"}}) {
    CommandResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(config), "[Backup]\nCounter=50\n");  // the counter was not stored
  EXPECT_FALSE(Exists(log));
}

TEST_F(RunModesTest, OneRunAtATime) {
  WriteSettings("[Options]\nAutoStartDelay=30\n[Backup]\nList0=\"Backup: C: --> D:, \"\n");
  SpawnedProgram first({BuiltProgram("bin/veltback"), "/SAGERUN"}, Env(), NoDisplay());
  ASSERT_TRUE(first.WaitForOutput("Time to Autostart", 10000)) << first.out();
  CommandResult second = Run({"/SAGERUN"});
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;
  // Ctrl+C or SIGTERM during the countdown is its Exit: no run, code 2.
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 2);
  EXPECT_FALSE(Exists(dst + "/BAK_C"));
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

TEST_F(RunModesTest, ASchedulerErrorIsShownAndLoggedAndTheRunGoesOn) {
  if (!Exists(BuiltProgram("bin/libbroken_sage.so"))) GTEST_SKIP() << "no broken agent library built";
  if (std::string problem = vb::ProgramTrustProblem(BuiltProgram("bin/veltback")); !problem.empty())
    GTEST_SKIP() << "the built program registers with no agent: " << problem;
  WriteFile(src + "/f.txt", "f");
  WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nList0=\"Backup: C: --> D:, \"\n");
  CommandOptions options;
  options.env = Env();
  options.env["VELTBACK_SAGE"] = BuiltProgram("bin/libbroken_sage.so");
  options.unsetEnv = NoDisplay();
  CommandResult r = RunCommand({BuiltProgram("bin/veltback"), "/SAGERUN"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("System Agent Error Nr. -16"), std::string::npos) << r.err;
  EXPECT_NE(ReadFile(log).find("SAGE Error: System Agent Error Nr. -16\r\n"), std::string::npos);
  EXPECT_TRUE(Exists(dst + "/BAK_C/$backup.zip"));
}

}  // namespace
}  // namespace vbtest

namespace vbtest {
namespace {

TEST_F(RunModesTest, AMissingSettingsFileStopsAnUnattendedRun) {
  WriteFile(src + "/f.txt", "f");
  config = tmp / "mistyped.conf";
  CommandResult r = Run({"/SAGERUN"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find(config + " (VELTBACK_CONFIG) does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(config));
  EXPECT_FALSE(Exists(dst + "/BAK_C"));
  EXPECT_FALSE(Exists(src + "/BAK_D"));
}

}  // namespace
}  // namespace vbtest
