/*
 * Builds the command line of a Python script that checks one archive, runs it, and returns success
 * by exit code with both output streams joined.
 */
#include "tests/support/readers.h"

#include "tests/support/run_command.h"

namespace vbtest {

ReadersVerdict CheckWithReaders(const std::string& archive, const std::string& expectDir,
                                bool exact, const std::string& readers) {
  std::vector<std::string> argv = {"python3",
                                   std::string(VELTBACK_SOURCE_DIR) + "/tests/support/zip_readers.py",
                                   archive};
  if (!expectDir.empty()) {
    argv.push_back("--expect");
    argv.push_back(expectDir);
    // Passed only along with --expect, so exact has no effect when expectDir is empty.
    if (exact) argv.push_back("--exact");
  }
  if (!readers.empty()) {
    argv.push_back("--readers");
    argv.push_back(readers);
  }
  CommandResult r = RunCommand(argv);
  return {r.exitCode == 0, r.out + r.err};
}

}  // namespace vbtest
