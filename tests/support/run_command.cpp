/*
 * Starts child processes for tests and inspects programs and running processes. RunCommand forks,
 * connects three pipes to the child, serves them from one poll loop and then reaps the child for
 * its exit code. ProgramOthersCanRun walks the permissions of a path and falls back to a copy when
 * they are too narrow; the copies belong to one static object, whose destructor removes their
 * folder at normal program exit.
 */
#include "tests/support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace vbtest {

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec drops the original pipe ends in the child, while the dup2 copies on 0, 1 and 2
  // stay open. Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    // Removals come first, so a name that is in both unsetEnv and env ends up set.
    for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (options.dropToUid >= 0) {
      // The group goes first: after setuid the process would no longer have the right to change
      // it.
      if (setgid(options.dropToUid) != 0 || setuid(options.dropToUid) != 0) _exit(125);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stream buffers copied from the test program. The codes
    // tell the steps apart: 125 for the change of user, 126 for the folder, 127 for the exec.
    _exit(127);
  }
  // The parent must give up the child's ends: with out[1] or err[1] still open here, read would
  // never report the end and the loop would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading its input then makes write fail, which closes the pipe
  // below, instead of killing the test program. The setting holds for the whole process from here
  // on.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (options.input.empty()) close(in[1]);
  CommandResult result;
  bool inOpen = !options.input.empty(), outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.input.size()) {
          close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        close(fds[i].fd);
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 128 + 9 = 137, as a shell reports it.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool OthersCanRun(const std::string& program) {
  struct stat st;
  if (stat(program.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  for (std::string dir = program; dir.size() > 1;) {
    // Cuts off the last component but keeps the root: "/opt/x" becomes "/opt", then "/", where the
    // walk ends.
    dir.erase(dir.find_last_of('/') == 0 ? 1 : dir.find_last_of('/'));
    if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (dir == "/") break;
  }
  return true;
}

namespace {

// The folder of the copies, removed with them when the test program ends.
class CopiesForOthers {
 public:
  ~CopiesForOthers() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string Copy(const std::string& program) {
    auto known = copies_.find(program);
    if (known != copies_.end()) return known->second;
    std::string copy;
    if (MakeDir()) {
      // The running number keeps programs with the same file name apart, as in "0-tool" and
      // "1-tool".
      copy = dir_ + "/" + std::to_string(copies_.size()) + "-" +
             std::filesystem::path(program).filename().string();
      std::error_code ec;
      std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec || chmod(copy.c_str(), 0755) != 0 || !OthersCanRun(copy)) copy.clear();
    }
    // A failure is stored too, as an empty path, so it is not tried again for that program.
    copies_[program] = copy;
    return copy;
  }

 private:
  bool MakeDir() {
    if (!dir_.empty()) return true;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltback-programs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    dir_ = pattern;
    // mkdtemp makes the folder for its owner alone, so it has to be opened to others.
    return chmod(dir_.c_str(), 0755) == 0;
  }

  std::string dir_;
  std::map<std::string, std::string> copies_;
};

}  // namespace

std::string ProgramOthersCanRun(const std::string& program) {
  if (OthersCanRun(program)) return program;
  static CopiesForOthers copies;
  return copies.Copy(program);
}

std::string BuiltProgram(const std::string& relative) {
  return std::string(VELTBACK_BINARY_DIR) + "/" + relative;
}

int OpenUnnamedFilesBelow(int pid, const std::string& dir) {
  int count = 0;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
    // Linux ends the link target with " (deleted)" when the open file has no name any more. The
    // slash after dir keeps out siblings such as "/tmp/ab" when dir is "/tmp/a".
    if (!linkError && target.rfind(dir + "/", 0) == 0 && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

}  // namespace vbtest
