// A display whose server takes the connection and then refuses the client (a DISPLAY left over
// from a session that ended, now served to someone else), or never answers it: the unattended
// run still backs up, on the terminal.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/scheduler_stand_ins.h"
#include "tests/support/temp_dir.h"

namespace {

using vbtest::BuiltProgram;
using vbtest::CommandOptions;
using vbtest::CommandResult;
using vbtest::Exists;
using vbtest::MakeDirs;
using vbtest::RunCommand;
using vbtest::TempDir;
using vbtest::WriteFile;

// An X server on 127.0.0.1 that answers every connection setup with "Failed", or never answers.
class RefusingXServer {
 public:
  explicit RefusingXServer(bool answers) : answers_(answers) {
    for (number_ = 40; number_ < 100; ++number_) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(6000 + number_));
      if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(fd_, 8) == 0)
        break;
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~RefusingXServer() {
    stop_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    for (int client : held_) close(client);
  }
  bool listening() const { return fd_ >= 0; }
  std::string display() const { return "127.0.0.1:" + std::to_string(number_); }

 private:
  void Serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      if (!answers_) {
        held_.push_back(client);
        continue;
      }
      char request[256];
      (void)!read(client, request, sizeof request);
      // Failed, a 4-byte reason, protocol 11.0, one word of additional data: the reason.
      const unsigned char reply[] = {0, 4, 11, 0, 0, 0, 1, 0, 'n', 'o', 'p', 'e'};
      (void)!write(client, reply, sizeof reply);
      close(client);
    }
  }
  const bool answers_;
  std::vector<int> held_;
  int fd_ = -1;
  int number_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RefusedDisplay : public ::testing::TestWithParam<bool> {};

// A one-job world in temp (C: its src, D: its dest, one file to back up) and the options of an
// unattended run in it on the display given.
CommandOptions OneJobOnDisplay(const TempDir& temp, const std::string& display) {
  MakeDirs(temp / "src");
  MakeDirs(temp / "dest");
  WriteFile(temp / "src/a.txt", "a");
  WriteFile(temp / "VeltBack.conf",
            "[Options]\nAutoStartDelay=0\n[Backup]\nList0=\"Backup: C: --> D:, \"\n");
  CommandOptions options;
  options.env = {{"DISPLAY", display},
                 {"VELTBACK_CONFIG", temp / "VeltBack.conf"},
                 {"VELTBACK_LOG", temp / "VeltBack.LOG"},
                 {"VELTBACK_DRIVES", "C=" + temp / "src" + ";D=" + temp / "dest"},
                 {"VELTBACK_SAGE", "none"},
                 {"XDG_RUNTIME_DIR", temp.path()},
                 {"HOME", temp.path()},
                 {"PATH", vbtest::SchedulerStandIns(temp / "tools")}};
  return options;
}

TEST_P(RefusedDisplay, AnUnattendedRunBacksUpOnTheTerminal) {
  RefusingXServer server(GetParam());
  if (!server.listening()) GTEST_SKIP() << "no free local port for a display between 6040 and 6099";
  TempDir temp;
  CommandOptions options = OneJobOnDisplay(temp, server.display());
  options.unsetEnv = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const CommandResult result = RunCommand({BuiltProgram("bin/veltback"), "/SAGERUN"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(vbtest::SchedulerCalls(temp / "tools"), "");
  EXPECT_TRUE(Exists(temp / "dest/BAK_C/$backup.zip"));
  EXPECT_NE(result.out.find("Created: D:\\BAK_C\\$backup.zip"), std::string::npos) << result.out;
}

// veltback without the windows program beside it (a copy of the program alone): with a display
// the run says that the windows cannot be started and backs up on the terminal.
TEST(MissingWindowsProgram, TheRunGoesOnOnTheTerminal) {
  TempDir temp;
  CommandOptions options = OneJobOnDisplay(temp, ":0");
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  MakeDirs(temp / "bin");
  const std::string program = temp / "bin/veltback";
  WriteFile(program, vbtest::ReadFile(BuiltProgram("bin/veltback")));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  options.unsetEnv = {"WAYLAND_DISPLAY"};
  const CommandResult result = RunCommand({program, "/SAGERUN"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.err.find("veltback: the windows cannot be started (" + program + "-windows: "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(vbtest::SchedulerCalls(temp / "tools"), "");
  EXPECT_NE(result.out.find("Created: D:\\BAK_C\\$backup.zip"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusedDisplay, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Refusing" : "Silent"; });

}  // namespace
