// The binding and the registration against a stand-in agent library that logs its calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sched/agent_registry.h"
#include "sched/sage_binding.h"
#include "sched/system_agent_register.h"
#include "sched/task_record.h"
#include "tests/sched/sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

using vbtest::Exists;
using vbtest::ReadFile;

class BindingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string problem = vbtest::OwnProgramProblem(); !problem.empty())
      GTEST_SKIP() << "the agent schedules nothing for this test program: " << problem
                   << " (build in a folder only you or root can change)";
    Set("HOME", dir_ / "home");
    Set("XDG_DATA_HOME", dir_ / "data");
    Set("VELTBACK_SAGE", FAKE_SAGE_LIBRARY);
    Set("FAKE_SAGE_LOG", dir_ / "calls");
    Set("FAKE_SAGE_RECORD", dir_ / "record");
    // Clears answers left by an earlier table row, because FailureTable calls SetUp again between
    // its rows.
    for (const char* name : {"FAKE_SAGE_DETECT", "FAKE_SAGE_INIT", "FAKE_SAGE_ADD", "FAKE_SAGE_END", "FAKE_SAGE_TASKS"})
      Set(name, std::nullopt);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first call for a name saves the old value. Later calls would see a value the test
    // itself had set and TearDown would restore the wrong one.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::string Calls() { return Exists(dir_ / "calls") ? ReadFile(dir_ / "calls") : ""; }
  // Collects each message the registration would show as "caption: text", so an empty result means
  // the user saw nothing.
  std::vector<std::string> Register() {
    std::vector<std::string> shown;
    vb::SystemAgentRegister([&](const std::string& caption, const std::string& text) {
      shown.push_back(caption + ": " + text);
    });
    return shown;
  }
  std::string RegistryFile() { return dir_ / "data/sage/registry.reg"; }

  vbtest::TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Each row of the failure table: the agent's answers, the result of SystemAgentAddTask, the
// calls the agent saw and what the registration shows.
TEST_F(BindingTest, FailureTable) {
  // One row serves both ways in: result is checked for SystemAgentAddTask, shown for the
  // registration, and calls for both. Negative results are the ones shown to the user; a positive
  // one, such as 3 from Initialize, stays silent. A failed Initialize is not followed by End, and
  // a failed Add_Task does not change the result, while a failed End does.
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    int result;
    const char* calls;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"library cannot be loaded", {{"VELTBACK_SAGE", "/nonexistent/libsage.so"}}, 1, "", ""},
      {"no agent chosen", {{"VELTBACK_SAGE", "none"}}, 1, "", ""},
      {"entry point missing", {{"VELTBACK_SAGE", BROKEN_SAGE_LIBRARY}}, -16, "",
       "SAGE Error: System Agent Error Nr. -16"},
      {"agent not present", {{"FAKE_SAGE_DETECT", "0"}}, 1, "Detect\n", ""},
      {"initialize fails negative", {{"FAKE_SAGE_INIT", "-5"}}, -5, "Detect\nInitialize\n",
       "SAGE Error: System Agent Error Nr. -5"},
      {"initialize fails positive", {{"FAKE_SAGE_INIT", "3"}}, 3, "Detect\nInitialize\n", ""},
      // The task is handed back unchanged, so that our agent points it at this program.
      {"task exists", {{"FAKE_SAGE_TASKS", "Other|Velt Cross Backup Utility"}}, 1,
       "Detect\nInitialize\nGet_Task_List\nChange_Task\nEnd\n", ""},
      {"name differs only in case", {{"FAKE_SAGE_TASKS", "velt cross backup utility|VELT CROSS BACKUP UTILITY"}}, 0,
       "Detect\nInitialize\nGet_Task_List\nAdd_Task 0\nEnd\n", ""},
      {"task added", {}, 0, "Detect\nInitialize\nGet_Task_List\nAdd_Task 0\nEnd\n", ""},
      {"addition fails", {{"FAKE_SAGE_ADD", "-3"}}, 0, "Detect\nInitialize\nGet_Task_List\nAdd_Task 0\nEnd\n", ""},
      {"end fails", {{"FAKE_SAGE_END", "-7"}}, -7, "Detect\nInitialize\nGet_Task_List\nAdd_Task 0\nEnd\n",
       "SAGE Error: System Agent Error Nr. -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* mode : {"add", "register"}) {
      SetUp();
      unlink((dir_ / "calls").c_str());
      for (const auto& [name, value] : c.env) Set(name, value);
      if (std::string(mode) == "add") {
        EXPECT_EQ(vb::SystemAgentAddTask("VeltBack.exe", "Velt Cross Backup Utility"), c.result);
      } else {
        std::vector<std::string> shown = Register();
        EXPECT_EQ(shown.empty() ? "" : shown[0], c.shown);
        EXPECT_LE(shown.size(), 1u);
      }
      EXPECT_EQ(Calls(), c.calls) << mode;
      // Close returns 0 when nothing is open. In the "end fails" row a connection still open would
      // answer -7 here.
      EXPECT_EQ(vb::SystemAgentClose(), 0) << "the library stays loaded after " << mode;
    }
  }
}

// The second Open asks Detect and Initialize again, yet a single End closes it all. A failing End
// still drops the connection: the second Close returns 0 without another call, although the
// variable still says -2.
TEST_F(BindingTest, OpenKeepsTheConnectionUntilClose) {
  EXPECT_EQ(vb::SystemAgentOpen(), 0);
  EXPECT_EQ(vb::SystemAgentOpen(), 0) << "a loaded library is not loaded again";
  Set("FAKE_SAGE_END", "-2");
  EXPECT_EQ(vb::SystemAgentClose(), -2);
  EXPECT_EQ(vb::SystemAgentClose(), 0);
  EXPECT_EQ(Calls(), "Detect\nInitialize\nDetect\nInitialize\nEnd\n");
}

TEST_F(BindingTest, TaskRecordLayout) {
  Register();
  std::string record = ReadFile(dir_ / "record");
  ASSERT_EQ(record.size(), 1368u);
  std::string expected(1368, '\0');
  // Overwrites bytes in place, so the length stays 1368. The s suffix on the literals matters:
  // without it each string would stop at its first zero byte.
  auto put = [&](std::size_t at, std::string bytes) { expected.replace(at, bytes.size(), bytes); };
  using namespace std::string_literals;
  put(0, "\x58\x05\0\0"s);
  put(40, "BV\0\0"s);
  put(44, "\xff\xff\xff\xff\xff\xff\xff\xff\x08\0\0\0\0\0\0\0"s);
  put(60, "\xff\xff\xff\xff\xff\xff\xff\xff\x0c\0\0\0\0\0\0\0"s);
  put(188, "\x44\0\0\0"s);
  put(276, "\x02\0\0\0"s);
  put(282, "\x01"s);
  put(289, "VeltBack.exe"s);
  put(812, "Velt Cross Backup Utility"s);
  // Compares every byte, so any offset not filled in above must be zero. A single memcmp would not
  // tell which field is off.
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(record[i]), static_cast<unsigned char>(expected[i])) << "offset " << i;
}

// The program name starts at 289 and keeps 522 characters, which puts its closing zero at 811,
// just before the friendly name at 812. That one keeps 555 characters and ends with the zero at
// 1367, the last byte of the record.
TEST_F(BindingTest, OverlongNamesAreCutInsideTheirFields) {
  vb::TaskRecord r = vb::BuildTaskRecord(std::string(900, 'p'), std::string(900, 'f'));
  EXPECT_EQ(vb::TaskProgram(r.data()), std::string(522, 'p'));
  EXPECT_EQ(vb::TaskFriendlyName(r.data()), std::string(555, 'f'));
  EXPECT_EQ(r[811], 0);
  EXPECT_EQ(r[1367], 0);
}

TEST_F(BindingTest, FirstStartDescribesTheProgramLaterStartsRewriteNothing) {
  EXPECT_TRUE(Register().empty());
  vb::AgentRegistry reg;
  ASSERT_TRUE(reg.Load(RegistryFile()));
  std::string text;
  std::uint32_t number = 0;
  EXPECT_TRUE(reg.GetString("VeltBack", "Friendly Name", text) && text == "Velt Cross Backup Utility");
  EXPECT_TRUE(reg.GetString("VeltBack", "Program", text) && text == "VeltBack.exe");
  EXPECT_TRUE(reg.GetDword("VeltBack", "Settings", number) && number == 1);
  const std::vector<std::pair<const char*, const char*>> codes = {
      {"0", "Completed"}, {"1", "Errors found"}, {"2", "User Aborted"}, {"Success", "0"}};
  for (const auto& [name, value] : codes)
    EXPECT_TRUE(reg.GetString("VeltBack\\Result Codes", name, text) && text == value) << name;
  // Lookups by name cannot show the order of the values, so the text of the file is checked as
  // well.
  EXPECT_NE(ReadFile(RegistryFile()).find("\"Completed\"\n\"1\"=\"Errors found\"\n\"2\"=\"User Aborted\"\n\"Success\"=\"0\""),
            std::string::npos)
      << "values in their order";

  struct stat before, after;
  ASSERT_EQ(stat(RegistryFile().c_str(), &before), 0);
  EXPECT_TRUE(Register().empty());
  ASSERT_EQ(stat(RegistryFile().c_str(), &after), 0);
  // A changed inode would reveal a file replaced by a new one, and a changed modification time one
  // rewritten in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
}

// The key is spelt in lower case here and still counts as present, unlike friendly names, where
// case matters. Its outdated program name is left alone and the file stays the same byte for byte.
TEST_F(BindingTest, AnExistingKeyCountsAsRegisteredWhateverItHolds) {
  vbtest::MakeDirs(dir_ / "data/sage");
  const std::string mine = "[Other]\n\"x\"=\"1\"\n\n[veltback]\n\"Program\"=\"Old.exe\"\n";
  vbtest::WriteFile(RegistryFile(), mine);
  Register();
  EXPECT_EQ(ReadFile(RegistryFile()), mine);
}

TEST_F(BindingTest, OtherKeysSurviveTheFirstRegistration) {
  vbtest::MakeDirs(dir_ / "data/sage");
  vbtest::WriteFile(RegistryFile(), "[Other]\n\"quote \\\" and \\\\\"=\"two\\nlines\"\n\"n\"=dword:0000002a\n");
  Register();
  vb::AgentRegistry reg;
  ASSERT_TRUE(reg.Load(RegistryFile()));
  std::string text;
  std::uint32_t number = 0;
  EXPECT_TRUE(reg.GetString("Other", "quote \" and \\", text) && text == "two\nlines");
  EXPECT_TRUE(reg.GetDword("Other", "n", number) && number == 42);
  EXPECT_TRUE(reg.HasKey("VeltBack"));
}

TEST_F(BindingTest, ADamagedRegistryFileIsNeverOverwritten) {
  vbtest::MakeDirs(dir_ / "data/sage");
  // In turn: a value with no key above it, a dword of two digits instead of eight, a line that is
  // no value, and a name whose quote is not closed. Each is left as found, and the user is shown
  // no message.
  for (const std::string damaged : {"\"value before any key\"=\"1\"\n", "[Key]\n\"n\"=dword:12\n", "[Key]\nnot a value\n",
                                    "[Key]\n\"open=\"1\n"}) {
    vbtest::WriteFile(RegistryFile(), damaged);
    EXPECT_TRUE(Register().empty());
    EXPECT_EQ(ReadFile(RegistryFile()), damaged);
  }
}

TEST_F(BindingTest, WithoutTheAgentNothingIsWritten) {
  for (const char* choice : {"none", "/nonexistent/libsage.so"}) {
    Set("VELTBACK_SAGE", choice);
    EXPECT_TRUE(Register().empty());
    // Not even the data folder may be created, whether the agent was turned off or its library
    // could not be loaded.
    EXPECT_FALSE(Exists(dir_ / "data")) << choice;
    EXPECT_EQ(Calls(), "");
  }
}

}  // namespace
