#pragma once
// The closing line of a run, on the terminal and as the last line of the report list: how the
// run ended, the archives it made, updated and left alone, the files and bytes it backed up,
// what it could not back up (a count, the first few named, the rest in the log) and how long it
// took.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_context.h"

namespace vb {

enum class RunOutcome { Completed, CompletedWithErrors, Aborted };

class RunSummary {
 public:
  // How many names the summary gives before it points at the log.
  static constexpr size_t kNamedLosses = 3;

  // Takes note of a line that went to the log: one that says something was not backed up
  // ("Not backed up: ", "Invalid Job: ", "Fatal Error: ", a skipped directory's "Disk Error: ")
  // counts, and its subject is kept while fewer than kNamedLosses are.
  void NoteLogLine(const std::string& line);
  uint64_t losses() const { return losses_; }

  std::string Text(const RunTally& tally, RunOutcome outcome, int64_t elapsedSeconds) const;

 private:
  uint64_t losses_ = 0;
  std::vector<std::string> named_;
};

// "532 bytes", "1.5 KiB", "12.3 MiB", "2.0 GiB".
std::string FormatBytes(uint64_t bytes);
// "00:07", "12:34", "125:00": minutes and seconds, as the progress report counts them.
std::string FormatElapsed(int64_t seconds);

}  // namespace vb
