#pragma once
// DOS paths and host paths, and the current directory of a run.
//
// A name with a drive letter and a colon ("D:\BAK_C\A\$backup.zip", "c:/x") is a DOS path: its
// drive's root from the drive table, then the components joined with '/'. Components are carried
// names (see CarriedName): the host path holds the real characters behind them. Any other name is a
// host path; a relative one is taken against the run's current directory. The current directory
// belongs to the calling thread, never to the process: one thread's runs never move another's.
// It is held as an open directory handle, so a relative name always reaches into the directory
// that was made current, whatever was renamed or swapped above it, and however long its path.
#include <fcntl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dir_handle.h"

namespace vb {

// A letter followed by ':' at the start of the name.
bool IsDosPath(const std::string& name);

// The position of the first separator ('/' or '\\') at or after `pos`; npos when there is none.
// Looked for byte by byte: find_first_of with a set of two costs a call per byte.
inline size_t FindSeparator(std::string_view name, size_t pos = 0) {
  for (size_t i = pos; i < name.size(); ++i)
    if (name[i] == '/' || name[i] == '\\') return i;
  return std::string_view::npos;
}

// The host path of a name, or nothing when its drive has no root.
std::optional<std::string> HostPathOf(const std::string& name);

// Makes a directory (DOS or host path) the calling thread's current directory. False when it is
// not a directory that can be searched; the current directory then stays as it was.
bool SetCurrentDirectory(const std::string& name);

// Makes an open directory the calling thread's current directory; `name` is its DOS or host
// path, which CurrentDirectory() and HostPathOf() show.
void SetCurrentDirectoryHandle(std::shared_ptr<const DirHandle> handle, const std::string& name);

// The calling thread's current directory handle (null: the process's own directory), for a
// thread that works on the same run.
std::shared_ptr<const DirHandle> CurrentDirectoryHandle();

// A name made ready for the *at calls: the directory handle it is taken against and the rest of
// it, which is short enough for the system however long the whole path is (a path longer than
// PATH_MAX is opened a part at a time).
struct ResolvedName {
  int dir = AT_FDCWD;  // AT_FDCWD: `rest` is a whole host path
  std::string rest;  // never empty: "." is the directory itself
  std::shared_ptr<const DirHandle> keep;  // holds `dir` open while the name is used
  // The same place as one path, for the calls that have no *at form (extended attributes,
  // statvfs): through /proc/self/fd when the name is taken against a handle.
  std::string Path() const;
};

// Where a name (DOS, host or relative path) lies, for the *at calls. Nothing when its drive has
// no root (errno ENOENT) or a directory on the way of a long path cannot be opened.
std::optional<ResolvedName> ResolveName(const std::string& name);

// Whether no directory component of a relative name is a symbolic link, each looked at below
// the one before it from the current directory (a component that is missing or no directory
// leads nowhere, and passes). A name from a list file goes only where the directory's own
// subdirectories lead.
bool PassesNoDirectoryLink(const std::string& name);

// Whether a name (DOS or host path, of any length, links followed) leads to the very file or
// directory that the open descriptor holds.
bool NameLeadsTo(const std::string& name, int fd);

// The same for a file known by its device and inode (as fstat gave them once).
bool NameLeadsToFile(const std::string& name, dev_t device, ino_t inode);

// The calling thread's current directory as a host path; at first the process's own.
std::string CurrentDirectory();

// Where a name the user typed lies: its host path when it exists as written, else the host path
// of the first entry of its directory whose name equals the last component without regard to
// case, else the host path as written; in carried form, so that it can be handed on as a name.
// Nothing when the drive has no root.
std::optional<std::string> FindNameNoCase(const std::string& name);

// The name as given, its last component spelled as FindNameNoCase found it on disk: a name that
// stays relative stays taken against the current directory's handle.
std::string WithFoundCase(const std::string& name);

}  // namespace vb
