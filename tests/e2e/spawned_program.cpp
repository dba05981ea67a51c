/*
 * Forks and execs a program with its standard output on a pipe, and gathers what it prints in out_
 * while the test goes on. The waiting methods keep draining that pipe, so a talkative child does
 * not block on a full one. status_ stays -1 until the child is reaped; signals go out only before
 * that, when the pid is still the child's.
 */
#include "tests/e2e/spawned_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vbtest {

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& unsetEnv) {
  int out[2];
  // Both ends close at exec; the copy dup2 makes on descriptor 1 lacks the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(devnull, 2);
    for (const auto& name : unsetEnv) unsetenv(name.c_str());
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held this end, read would never report end of file and Wait() would loop
  // forever.
  close(out[1]);
  outFd_ = out[0];
}

SpawnedProgram::~SpawnedProgram() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (outFd_ >= 0) close(outFd_);
}

void SpawnedProgram::ReadAvailable(int timeoutMs) {
  if (outFd_ < 0) return;
  pollfd fd{outFd_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return;
  char buf[4096];
  ssize_t n = read(outFd_, buf, sizeof buf);
  if (n > 0) {
    out_.append(buf, static_cast<size_t>(n));
  } else {
    close(outFd_);
    outFd_ = -1;
  }
}

bool SpawnedProgram::WaitForOutput(const std::string& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_.find(text) == std::string::npos) {
    if (outFd_ < 0 || std::chrono::steady_clock::now() > end) return false;
    ReadAvailable(50);
  }
  return true;
}

void SpawnedProgram::Signal(int sig) {
  if (status_ < 0) kill(pid_, sig);
}

bool SpawnedProgram::WaitUntilStopped(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (status_ < 0 && std::chrono::steady_clock::now() < end) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WUNTRACED | WNOHANG);
    if (r == pid_ && WIFSTOPPED(st)) return true;
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    ReadAvailable(20);
  }
  return false;
}

int SpawnedProgram::Wait() {
  if (status_ >= 0) return status_;
  while (outFd_ >= 0) ReadAvailable(100);
  // Reaping comes after end of file, so out_ is complete by then.
  int st = 0;
  waitpid(pid_, &st, 0);
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

}  // namespace vbtest
