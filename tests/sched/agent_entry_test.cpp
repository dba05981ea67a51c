// The agent library's entry points that the program itself never calls: change, remove, enable,
// lock and unlock, called directly in a sandboxed user.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "sched/agent/sage_agent.h"
#include "sched/sage_api.h"
#include "sched/task_record.h"
#include "tests/sched/sandbox.h"

namespace {

using vbtest::Exists;
using vbtest::ReadFile;
using vbtest::Sandbox;
namespace sage = vb::sage;

// Loads the agent library into the test process for each test and calls it through function
// pointers looked up by name. SetUp puts the sandbox's variables into this process's own
// environment before it loads the library, so the agent sees the sandboxed user. TearDown ends the
// connection, unloads and then restores the environment. The parameter picks systemd or cron, so
// each test body runs once per scheduler and hides the difference behind Schedules().
class AgentEntryTest : public testing::TestWithParam<Sandbox::Scheduler> {
 protected:
  void SetUp() override {
    // Skipping here leaves the test body out, but TearDown still runs, so it has to cope with null
    // pointers and an empty saved_.
    if (std::string problem = vbtest::OwnProgramProblem(); !problem.empty())
      GTEST_SKIP() << "the agent schedules nothing for this test program: " << problem
                   << " (build in a folder only you or root can change)";
    for (const auto& [name, value] : box_.Env()) {
      // The old value is copied before setenv, which may invalidate the pointer from getenv.
      // nullopt marks a variable that was unset, which is not the same as one set to an empty
      // string.
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
    module_ = dlopen(SAGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto get = [&](const char* name) { return dlsym(module_, name); };
    detect_ = reinterpret_cast<vb::SageDetectFn>(get("System_Agent_Detect"));
    init_ = reinterpret_cast<vb::SageInitializeFn>(get("System_Agent_Initialize"));
    end_ = reinterpret_cast<vb::SageEndFn>(get("System_Agent_End"));
    add_ = reinterpret_cast<vb::SageAddTaskFn>(get("System_Agent_Add_Task"));
    list_ = reinterpret_cast<vb::SageGetTaskListFn>(get("System_Agent_Get_Task_List"));
    change_ = reinterpret_cast<vb::SageChangeTaskFn>(get("System_Agent_Change_Task"));
    remove_ = reinterpret_cast<vb::SageRemoveTaskFn>(get("System_Agent_Remove_Task"));
    enable_ = reinterpret_cast<vb::SageEnableFn>(get("System_Agent_Enable"));
    lock_ = reinterpret_cast<vb::SageLockTaskFn>(get("System_Agent_Lock_Task"));
    unlock_ = reinterpret_cast<vb::SageUnlockTaskFn>(get("System_Agent_Unlock_Task"));
    EXPECT_EQ(detect_(), GetParam() == Sandbox::kSystemd ? 1 : 2);
  }
  void TearDown() override {
    // The end call lives in the library, so it must come before dlclose. Both pointers are still
    // null if SetUp stopped early.
    if (end_) end_();
    if (module_) dlclose(module_);
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // Returns the number of tasks the agent reports and checks on every call that it states the
  // record size this program was built with.
  std::size_t Listed() {
    const unsigned char* records = nullptr;
    std::uint32_t size = 0;
    std::uint32_t n = list_(&records, &size);
    EXPECT_EQ(size, vb::kTaskRecordSize);
    return n;
  }
  // The schedules that are in force: enabled timers, or task lines of the crontab.
  std::string Schedules() {
    if (GetParam() == Sandbox::kSystemd) {
      std::string out;
      // An enabled timer shows up in the state folder as "enabled-" plus its unit name. Dropping
      // those 8 characters turns "enabled-x.timer" into "x.timer", the file to read in the unit
      // folder. A timer without the 21:00 line is reported as 08:00.
      for (const std::string& timer : box_.Files(box_.state, ".timer"))
        out += ReadFile(box_.units + "/" + timer.substr(8)).find("OnCalendar=*-*-* 21:00:00") != std::string::npos
                   ? "21:00 "
                   : "08:00 ";
      return out;
    }
    std::string out;
    std::string table = Exists(box_.state + "/crontab") ? ReadFile(box_.state + "/crontab") : "";
    // Finds lines whose minute is 0, so a user's "30 2 * * *" is not counted. In "\n0 21 * * *"
    // the hour starts 3 characters after the newline. The newline must be there, which holds
    // because a task line follows its comment line. Stepping at forward keeps the same match from
    // being found twice.
    for (std::size_t at = 0; (at = table.find("\n0 ", at)) != std::string::npos; ++at)
      out += table.compare(at + 3, 3, "21 ") == 0 ? "21:00 " : "08:00 ";
    return out;
  }

  Sandbox box_{GetParam()};
  std::map<std::string, std::optional<std::string>> saved_;
  void* module_ = nullptr;
  vb::SageDetectFn detect_ = nullptr;
  vb::SageInitializeFn init_ = nullptr;
  vb::SageEndFn end_ = nullptr;
  vb::SageAddTaskFn add_ = nullptr;
  vb::SageGetTaskListFn list_ = nullptr;
  vb::SageChangeTaskFn change_ = nullptr;
  vb::SageRemoveTaskFn remove_ = nullptr;
  vb::SageEnableFn enable_ = nullptr;
  vb::SageLockTaskFn lock_ = nullptr;
  vb::SageUnlockTaskFn unlock_ = nullptr;
  // Scheduled for 08:00 as built. gtest makes a new fixture for each test, so changes to it do not
  // leak into the next one.
  vb::TaskRecord nightly_ = vb::BuildTaskRecord("Nightly.exe", "Nightly");
};

TEST_P(AgentEntryTest, NothingWithoutAConnectionAndNoRecordThatIsNotOne) {
  std::uint32_t id = 0;
  EXPECT_EQ(add_(nightly_.data(), &id), sage::kNotConnected);
  EXPECT_EQ(remove_(nightly_.data()), sage::kNotConnected);
  EXPECT_EQ(Listed(), 0u);
  ASSERT_EQ(init_(), 0);
  vb::TaskRecord bad = nightly_;
  // The record starts with its own size, 1368 or 0x558, low byte first. Changing 0x58 to 0x57
  // makes it claim 1367 bytes.
  bad[0] = 0x57;
  EXPECT_EQ(add_(bad.data(), &id), sage::kBadRecord);
  EXPECT_EQ(add_(vb::BuildTaskRecord("x.exe", "").data(), &id), sage::kBadRecord);
  vb::TaskRecord late = nightly_;
  late[vb::kTaskFirstTimeOffset + 8] = 24;  // hour 24
  EXPECT_EQ(add_(late.data(), &id), sage::kBadRecord);
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(add_(nightly_.data(), &id), 0);
  EXPECT_NE(id, 0u);
  // The refused records left nothing behind, so the first good one is added. A second identical
  // one is turned down and neither the list nor the schedule grows.
  EXPECT_EQ(add_(nightly_.data(), &id), sage::kTaskExists);
  EXPECT_EQ(Listed(), 1u);
  EXPECT_EQ(Schedules(), "08:00 ");
}

// The lock blocks both remove and change, and the later successful remove shows that the refused
// calls left the task in place. After removal the same record is unknown to remove and lock alike.
TEST_P(AgentEntryTest, ALockedTaskStaysUntilUnlockedThenRemoveTakesItsSchedule) {
  const std::string own = "# mine\n30 2 * * * /usr/bin/true\n";
  if (GetParam() == Sandbox::kCron) vbtest::WriteFile(box_.state + "/crontab", own);
  ASSERT_EQ(init_(), 0);
  std::uint32_t id = 0;
  ASSERT_EQ(add_(nightly_.data(), &id), 0);
  EXPECT_EQ(lock_(nightly_.data()), 0);
  EXPECT_EQ(remove_(nightly_.data()), sage::kTaskLocked);
  EXPECT_EQ(change_(nightly_.data()), sage::kTaskLocked);
  EXPECT_EQ(unlock_(nightly_.data()), 0);
  EXPECT_EQ(remove_(nightly_.data()), 0);
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(Schedules(), "");
  // An empty suffix matches every file, so the service unit must be gone as well as the timer.
  EXPECT_TRUE(box_.Files(box_.units, "").empty());
  EXPECT_EQ(remove_(nightly_.data()), sage::kNoSuchTask);
  EXPECT_EQ(lock_(nightly_.data()), sage::kNoSuchTask);
  if (GetParam() == Sandbox::kCron) {
    EXPECT_EQ(ReadFile(box_.state + "/crontab"), own);
  }
}

TEST_P(AgentEntryTest, ChangeMovesTheSchedule) {
  ASSERT_EQ(init_(), 0);
  std::uint32_t id = 0;
  ASSERT_EQ(add_(nightly_.data(), &id), 0);
  // The copy carries no id from the add call; the agent has to find the task by what the record
  // holds. Expecting exactly one "21:00 " shows that the 08:00 schedule was replaced and not
  // joined by a second one.
  vb::TaskRecord evening = nightly_;
  evening[vb::kTaskFirstTimeOffset + 8] = 21;
  EXPECT_EQ(change_(evening.data()), 0);
  EXPECT_EQ(Schedules(), "21:00 ");
  EXPECT_EQ(Listed(), 1u);
  EXPECT_EQ(change_(vb::BuildTaskRecord("x.exe", "Unknown").data()), sage::kNoSuchTask);
}

TEST_P(AgentEntryTest, DisablingTheAgentKeepsTheTasksWithoutSchedules) {
  ASSERT_EQ(init_(), 0);
  std::uint32_t id = 0;
  ASSERT_EQ(add_(nightly_.data(), &id), 0);
  EXPECT_EQ(enable_(0), 0);
  EXPECT_EQ(Schedules(), "");
  // Adding still succeeds while the agent is disabled, but the schedule is only written by the
  // enable call below, together with the one for the first task.
  ASSERT_EQ(add_(vb::BuildTaskRecord("Weekly.exe", "Weekly").data(), &id), 0);
  EXPECT_EQ(Schedules(), "");
  EXPECT_EQ(Listed(), 2u);
  EXPECT_EQ(enable_(1), 0);
  EXPECT_EQ(Schedules(), "08:00 08:00 ");
  // Enabling twice must not write the schedules a second time.
  EXPECT_EQ(enable_(1), 0);
  EXPECT_EQ(Schedules(), "08:00 08:00 ");
}

INSTANTIATE_TEST_SUITE_P(Schedulers, AgentEntryTest, testing::Values(Sandbox::kSystemd, Sandbox::kCron),
                         [](const testing::TestParamInfo<Sandbox::Scheduler>& info) {
                           // Gives the test names a readable ending, such as ".../Systemd", where
                           // gtest would otherwise number them.
                           return info.param == Sandbox::kSystemd ? "Systemd" : "Cron";
                         });

}  // namespace
