#pragma once
// Helpers of the ZIP engine's tests: running veltzip in a folder, and the entries of an archive
// with the raw bytes of each one's local record.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace vbtest {

constexpr uint64_t kRawLimit = 16 << 20;

struct RawEntry {
  std::string name;
  uint16_t method = 0, flags = 0, versionMadeBy = 0, versionNeeded = 0;
  uint32_t crc = 0, externalAttributes = 0, dosTime = 0;
  uint64_t compressedSize = 0, uncompressedSize = 0, offset = 0;
  std::string raw;  // local header, data and descriptor as they lie in the file (at most kRawLimit)
  std::string localExtra, centralExtra, comment;
};

struct RawArchive {
  int code = -1;  // the engine's reader's result
  std::vector<RawEntry> entries;
  uint64_t preamble = 0;
  std::string comment;
};

RawArchive ReadRaw(const std::string& path);

// Runs build/bin/veltzip with these arguments in a folder.
CommandResult Veltzip(const std::string& dir, const std::vector<std::string>& args,
                      const CommandOptions& options = {});

// Runs veltzip in a folder with VELTBACK_TEST_STOP=point: when the program stops itself there,
// whileStopped runs with its process id (it may change files or send signals), then the program
// goes on. stopped tells whether it reached the point at all.
struct StoppedRun {
  CommandResult result;
  bool stopped = false;
};
StoppedRun VeltzipStoppedAt(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& point, const std::function<void(pid_t)>& whileStopped,
                            const CommandOptions& options = {});

// Sets a file's modification time (seconds since the epoch).
void SetMtime(const std::string& path, int64_t seconds);

// Lists a folder's names (without "." and "..").
std::vector<std::string> ListDir(const std::string& dir);

// The names in a folder that begin with "_Z" (left-over temporary archives).
std::vector<std::string> TempArchives(const std::string& dir);

}  // namespace vbtest
