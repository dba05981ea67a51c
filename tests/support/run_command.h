#pragma once
// Runs a program and collects its exit code and output, for end-to-end tests.
#include <map>
#include <string>
#include <vector>

namespace vbtest {

struct CommandResult {
  int exitCode = -1;   // the exit status, or 128 + signal
  std::string out;     // standard output
  std::string err;     // standard error
};

struct CommandOptions {
  std::string workDir;                       // empty: the test's current directory
  std::map<std::string, std::string> env;    // set (or, with an empty value, kept as empty)
  std::vector<std::string> unsetEnv;         // removed from the environment
  std::string input;                         // written to standard input, then closed
  int dropToUid = -1;                        // run as this uid and gid (tests running as root)
};

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// True when a user other than the owner can run the program: it and every folder above it are
// open to others. A build below a private folder (a clone in a mktemp -d folder) is not.
bool OthersCanRun(const std::string& program);

// A path to the program that a user other than the owner can run: the program itself when
// OthersCanRun, else a copy of it in a temporary folder open to others (made once per test
// program and removed when it ends). Empty when no such copy can be made; the tests that drop
// privileges then skip. The copy stands alone: it finds nothing of the build beside it.
std::string ProgramOthersCanRun(const std::string& program);

// The path of a program built in this tree, such as "zip/veltzip".
std::string BuiltProgram(const std::string& relative);

// How many files a running process holds open that were made below a folder and have no name
// there (unnamed files, or files removed since).
int OpenUnnamedFilesBelow(int pid, const std::string& dir);

}  // namespace vbtest
