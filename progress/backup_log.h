#pragma once
// The backup log: a full backup starts it afresh with the title block, an incremental one
// appends; each run's record begins with its start line, then one line per event, CR LF ended.
#include <ctime>
#include <string>

#include "platform/log_writer.h"

namespace vb {

class BackupLog {
 public:
  // Opens the log and writes the run's head: the title block for a full backup, then
  // "Backup started at month/day/year, hour:minute" of the local time given. False when the
  // log cannot be opened; the run then goes on without it.
  bool Open(const std::string& hostPath, bool fullBackup, const std::tm& started);
  bool IsOpen() const { return file_.IsOpen(); }
  // The text, then CR LF, as two writes.
  void WriteLine(const std::string& text);
  void Close() { file_.Close(); }

 private:
  LogWriter file_;
};

}  // namespace vb
