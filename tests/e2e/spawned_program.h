#pragma once
// A program started in the background, for tests that act on it while it runs (a signal, a
// second instance).
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vbtest {

class SpawnedProgram {
 public:
  SpawnedProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& unsetEnv);
  ~SpawnedProgram();
  // Reads standard output until it holds the text; false after timeoutMs.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  void Signal(int sig);
  // Waits until the program has stopped itself (SIGSTOP); false after timeoutMs or when it
  // ended instead. Signal(SIGCONT) lets it go on.
  bool WaitUntilStopped(int timeoutMs);
  // Waits for the end; the exit status, or 128 + signal.
  int Wait();
  const std::string& out() const { return out_; }
  pid_t pid() const { return pid_; }

 private:
  void ReadAvailable(int timeoutMs);
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string out_;
  int status_ = -1;
};

}  // namespace vbtest
