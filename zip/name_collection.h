#pragma once
// Turning names, patterns and list files into work: the files to add (foundNames) and the
// entries of the old archive that are named (selected).
#include <functional>
#include <string>

#include "zip/run_state.h"

namespace vb {

// A name or pattern for Add and Update: matched against its directory's entries, so that a
// name is found whatever its case. 0, -1 when nothing matched, 4, or 16 for a wildcard before
// a separator.
int ExpandPattern(RunState& run, const std::string& name);

// A file-system name for Freshen and Delete (and each file an expansion finds): a file is added,
// a directory read with -r, and a name that does not exist selects the archive's entries that
// it matches as a pattern. A directory without -r matches nothing (unless -P stores its entry).
// `typed`: the name as the user gave it, not one met while reading a directory; with -r such a
// name that is a link to a directory is entered. 0, -1 when nothing matched, or 4.
int CollectName(RunState& run, const std::string& name, bool typed = false);

// Collects a name by the action: ExpandPattern for Add and Update, else CollectName. A name
// that matches nothing is a warning; any other failure ends the run.
void CollectByAction(RunState& run, const std::string& name);

// The same for a name that comes from a list file or the inclusion list: one that is absolute
// or holds a ".." component is refused (left out).
void CollectListedName(RunState& run, const std::string& name);

// A file or directory (with its trailing '/') to add: tied to its old entry when the archive
// has one, else appended to foundNames. The status of a regular file, when the caller has just
// taken it, goes with the name so that nobody asks for it again. 0 or 4.
int AddFoundName(RunState& run, const std::string& name, bool isDirectory,
                 const FileStatus* status = nullptr);

// Gives each selected entry that no collected file claimed the name of its file on disk: its
// stored name when that exists, else the short form of it.
void ResolveFileSystemNames(RunState& run);

// Whether the name is a directory itself, not a link to one (nor anything else).
bool IsRealDirectory(const std::string& name);

// The entry of the old archive with this stored name: exactly this name first, else, for a
// collected file (its status given), one that equals it without regard to case, that no other file
// has claimed and whose own name leads to this same file (a filesystem that ignores case).
ZipEntry* FindEntryByName(RunState& run, const std::string& storedName,
                          const FileStatus* file = nullptr);

void AddExclusionPattern(RunState& run, const std::string& text);
// The text after -x: a pattern, or '@' and a file of patterns (18 when it cannot be opened).
void AddExclusionOption(RunState& run, const std::string& text);
bool PassesExclusions(const RunState& run, const std::string& storedName);

// Leaves one record of each file-system name; 16 when two files would make one entry.
int CheckDuplicateNames(RunState& run);

// The longest name read from standard input: the system's own limit of a path.
constexpr size_t kMaxInputName = 4095;

// The next blank-separated name of standard input (-@); false at its end (error 0) or when it
// fails: error 11 when standard input cannot be read, 16 for a name longer than kMaxInputName.
bool ReadInputName(std::string& name, int& error);

// Reads a list file (found without regard to case, regular files only) line by line, one
// trailing CR or LF removed from each. 0; 18 when it cannot be opened; 11 when reading it
// failed, and then no line after the last whole one read is delivered.
int ReadListFile(const std::string& name, const std::function<void(const std::string&)>& line);

// Sorts the old archive's entries by stored name for FindEntryByName.
void BuildSortedIndex(RunState& run);

}  // namespace vb
