#pragma once
// A log file held open for one run: written straight through, no buffer of the program's own,
// so what was written survives an abrupt end; no other program can hold it meanwhile.
#include <string>
#include <string_view>

namespace vb {

class LogWriter {
 public:
  LogWriter() = default;
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Opens (creating with mode 0600, never through a link at its last component) and locks the
  // file, emptied when truncate is set, positioned at its end. False, with errno, when it
  // cannot be opened or another process holds it.
  bool Open(const std::string& hostPath, bool truncate);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes the bytes; false when the write fails.
  bool Write(std::string_view bytes);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace vb
