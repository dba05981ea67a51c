#pragma once
// Runs a command-line tool (systemctl, crontab) found on PATH, without a shell.
#include <string>
#include <vector>

namespace vb::sage {

struct ToolResult {
  int status = -1;  // the exit code; -1 when the tool could not be started or did not end in time
  std::string out;
  std::string err;
};

// Feeds input to the tool's standard input and collects its output. A tool that has not ended
// after 20 seconds is killed, and the process starts that tool no more (its result is then -1
// at once): start-up must never hang on a scheduler that does not answer.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace vb::sage
