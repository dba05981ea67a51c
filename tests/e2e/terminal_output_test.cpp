// A headless run as a terminal and a pipe see it: on a terminal one status line rewritten in
// place, through a pipe none; both end with the summary, whose counts are the log's.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/e2e/veltback_fixture.h"

namespace vbtest {
namespace {

int CountLines(const std::string& log, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : CrLfLines(log)) n += line.rfind(prefix, 0) == 0;
  return n;
}

// The status line's texts: each "\r<text>\x1b[K" that draws one.
std::vector<std::string> StatusLines(const std::string& out) {
  std::vector<std::string> drawn;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    size_t end = out.find("\x1b[K", at);
    if (end == std::string::npos) break;
    std::string text = out.substr(at + 1, end - at - 1);
    if (!text.empty() && text.find('\n') == std::string::npos) drawn.push_back(text);
  }
  return drawn;
}

size_t Characters(const std::string& text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

class TerminalOutputTest : public VeltBackFixture {
 protected:
  void SetUp() override {
    VeltBackFixture::SetUp();
    // A folder whose path is longer than any terminal line here.
    deep = src + "/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/" + std::string(40, 'c');
    MakeDirs(deep);
    WriteFile(src + "/top.txt", "top");
    WriteFile(deep + "/x.txt", std::string(3000, 'x'));
    // The second job is no job: it is not backed up, and the log says so.
    WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nCounter=5\n"
                  "List0=\"Backup: C: --> D:, \"\nList1=not a job\n");
  }

  CommandResult RunThrough(const std::vector<std::string>& argv) const {
    CommandOptions options;
    options.env = Env();
    options.env["TERM"] = "xterm";
    options.unsetEnv = NoDisplay();
    options.input = "\n";
    return RunCommand(argv, options);
  }
  CommandResult RunOnPipe() const {
    return RunThrough({"timeout", "60", BuiltProgram("bin/veltback"), "/SAGERUN"});
  }
  // The run on a pseudo-terminal 60 columns wide, as script(1) gives one.
  CommandResult RunOnTerminal() const {
    return RunThrough({"timeout", "60", "script", "-qefc",
                       "stty cols 60; exec '" + BuiltProgram("bin/veltback") + "' /SAGERUN",
                       "/dev/null"});
  }

  std::string deep;
};

// The summary line of an output: the one that begins "Backup " as the screen shows it.
std::string SummaryOf(const std::string& out) {
  std::string summary;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // What a terminal shows of the line: the text after the last erase.
    if (size_t erased = line.rfind("\x1b[K"); erased != std::string::npos) line.erase(0, erased + 3);
    if (line.rfind("Backup ", 0) == 0) summary = line;
  }
  return summary;
}

TEST_F(TerminalOutputTest, APipeGetsNoStatusLineAndBothEndWithTheLogsCounts) {
  CommandResult piped = RunOnPipe();
  EXPECT_EQ(piped.exitCode, 1) << piped.err;
  EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find("\x1b"), std::string::npos) << piped.out;
  const std::string log1 = ReadFile(log);
  ASSERT_EQ(CountLines(log1, "Created: "), 2);  // the two folders between hold no file
  ASSERT_EQ(CountLines(log1, "Invalid Job: "), 1);
  // The summary is the last line of standard output.
  std::string lastLine = piped.out.substr(piped.out.rfind('\n', piped.out.size() - 2) + 1);
  EXPECT_EQ(lastLine, SummaryOf(piped.out) + "\n");
  EXPECT_TRUE(std::regex_match(
      SummaryOf(piped.out),
      std::regex("Backup completed with errors: 2 archives created, 0 updated, 0 unchanged; "
                 "2 files \\(2\\.9 KiB\\) backed up; 1 not backed up \\(not a job; see the log\\); "
                 "00:0[0-9] elapsed")))
      << SummaryOf(piped.out);

  // The second run on a terminal: one file changed, the other archives as they were.
  WriteFile(src + "/top.txt", "top, changed");
  struct stat st;
  ASSERT_EQ(stat((src + "/top.txt").c_str(), &st), 0);
  const timespec later[2] = {{st.st_mtime + 60, 0}, {st.st_mtime + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (src + "/top.txt").c_str(), later, 0), 0);
  CommandResult onTerminal = RunOnTerminal();
  EXPECT_EQ(onTerminal.exitCode, 1) << onTerminal.out << onTerminal.err;
  const std::string log2 = ReadFile(log).substr(log1.size());
  EXPECT_EQ(CountLines(log2, "Updated: "), 1) << log2;
  EXPECT_EQ(CountLines(log2, "Invalid Job: "), 1);
  EXPECT_TRUE(std::regex_match(
      SummaryOf(onTerminal.out),
      std::regex("Backup completed with errors: 0 archives created, 1 updated, 1 unchanged; "
                 "1 file \\(12 bytes\\) backed up; 1 not backed up \\(not a job; see the log\\); "
                 "00:0[0-9] elapsed")))
      << onTerminal.out;

  const std::vector<std::string> drawn = StatusLines(onTerminal.out);
  ASSERT_FALSE(drawn.empty()) << onTerminal.out;
  bool sawDeepFolder = false, sawSecondJob = false;
  for (const std::string& line : drawn) {
    SCOPED_TRACE(line);
    EXPECT_LE(Characters(line), 59u);  // cut to the width, the last column left free
    EXPECT_TRUE(std::regex_search(line, std::regex("^Job [12]/2 \\| [0-9]+ folders?, [0-9]+ files? \\| ")));
    if (line.find("...") != std::string::npos && line.find("cccc") != std::string::npos)
      sawDeepFolder = true;
    if (line.rfind("Job 2/2", 0) == 0) sawSecondJob = true;
  }
  EXPECT_TRUE(sawDeepFolder);
  EXPECT_TRUE(sawSecondJob);
  // Every report line stands on a line of its own, the status line erased before it.
  EXPECT_NE(onTerminal.out.find("\r\x1b[KUpdated: D:\\BAK_C\\$backup.zip"), std::string::npos)
      << onTerminal.out;
  // After the summary nothing draws the status line again.
  const size_t summaryAt = onTerminal.out.rfind("Backup completed");
  EXPECT_EQ(onTerminal.out.find("\x1b[K", summaryAt), std::string::npos);
}

// Standard output that goes away (a pipe into a reader that ended, a closed terminal) loses the
// report lines, not the backup: the run completes, logs every archive and moves the counter on.
TEST_F(TerminalOutputTest, AReaderThatLeavesThePipeDoesNotEndTheRun) {
  CommandResult r = RunThrough({"bash", "-c",
                                "'" + BuiltProgram("bin/veltback") +
                                    "' /SAGERUN 2>/dev/null | exec head -c 0; echo \"status ${PIPESTATUS[0]}\""});
  EXPECT_EQ(r.out, "status 1\n") << r.err;  // 1: the second job is no job
  const std::string logText = ReadFile(log);
  EXPECT_EQ(CountLines(logText, "Created: "), 2) << logText;
  EXPECT_NE(ReadFile(config).find("Counter=4\n"), std::string::npos) << ReadFile(config);
}

}  // namespace
}  // namespace vbtest
