#pragma once
// DOS paths and host paths, and the current directory of a run.
//
// A name with a drive letter and a colon ("D:\BAK_C\A\$backup.zip", "c:/x") is a DOS path: its
// drive's root from the drive table, then the components joined with '/'. Components are carried
// names (see CarriedName): the host path holds the real characters behind them. Any other name is a
// host path; a relative one is taken against the run's current directory. The current directory
// belongs to the calling thread, never to the process: one thread's runs never move another's.
#include <optional>
#include <string>

namespace vb {

// A letter followed by ':' at the start of the name.
bool IsDosPath(const std::string& name);

// The host path of a name, or nothing when its drive has no root.
std::optional<std::string> HostPathOf(const std::string& name);

// Makes a directory (DOS or host path) the calling thread's current directory. False when it is
// not a directory that can be searched; the current directory then stays as it was.
bool SetCurrentDirectory(const std::string& name);

// The calling thread's current directory as a host path; at first the process's own.
std::string CurrentDirectory();

// Where a name the user typed lies: its host path when it exists as written, else the host path
// of the first entry of its directory whose name equals the last component without regard to
// case, else the host path as written; in carried form, so that it can be handed on as a name.
// Nothing when the drive has no root.
std::optional<std::string> FindNameNoCase(const std::string& name);

}  // namespace vb
