#pragma once
// The texts of the log lines that the engine adds beside the report lines.
#include <string>

namespace vb {

// "Not backed up: <path> : <why>", with the path's real characters (see ShownName) and its
// control characters shown as '?'.
std::string NotBackedUpLine(const std::string& path, const std::string& why);

// "Not removed: <path> : <why>", for what a full run could not remove from the destination.
std::string NotRemovedLine(const std::string& path, const std::string& why);

// Why a DOS path cannot be reached when its drive is the reason ("Drive Q: is not in the drive
// table ...", "Drive E: is not ready: ..."); empty when the drive is there. It follows a fatal
// error, whose path alone does not tell a mistyped letter from an unplugged medium or a
// missing folder.
std::string DriveNotReadyLine(const std::string& dosPath);

// DriveNotReadyLine for a job's source, which also names a removable letter that holds another
// medium than its own.
std::string SourceNotReadyLine(const std::string& dosPath);

}  // namespace vb
