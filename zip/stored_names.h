#pragma once
// The two forms of a name: the file-system name a file is opened by, and the stored name
// written into the archive ('/' separators, relative, never a "." or ".." component).
#include <string>

namespace vb {

struct RunState;

// The stored name of a file-system name: drive prefix and leading separators dropped, '\'
// turned into '/', "." and ".." components dropped, carried characters turned back into the real
// ones; only the last component with -j; upper-case
// 8.3 components with -k. Sets dosStyle when -k is set or the name lies on a short-name volume.
std::string StoredNameOf(RunState& run, const std::string& name, bool* dosStyle);

// Notes the longest name (in one component) that the volume of a directory of the run takes,
// as its caller found it, so that the run need not ask the system for it (0: not known).
void NoteNameLimit(RunState& run, const std::string& dir, unsigned long limit);

// -k: upper-case 8.3 components, in place.
void DosNameForm(std::string& name);

// The short form of a name that a short-name volume would show, in place.
void ShortNameForm(std::string& name);

// The file-system name of an entry read from an archive: the stored name, its components carried
// (a '\' or ':' in it is part of a file's name), when a file of exactly that name exists or the
// volume keeps long names, else its short form. Empty for a name that could reach outside the current directory (absolute, a ".."
// component): no file ever belongs to it.
std::string FileSystemNameOf(const std::string& storedName);

// Whether a name has a ".." component ('/' or '\\' separated).
bool HasDotDotComponent(const std::string& name);

// A stored name of an old archive that may be tied to a file of the current directory.
bool IsSafeStoredName(const std::string& storedName);

// A name from a list file or the inclusion list that stays inside the current directory: not
// absolute, no drive, no ".." component.
bool IsSafeListedName(const std::string& name);

// The archive name: '\' turned into '/', and ".zip" appended when the last component has no '.'.
std::string NormalizeArchiveName(const std::string& name);

// Upper-cased byte comparison: negative, 0 or positive.
int CompareNamesNoCase(const std::string& a, const std::string& b);

}  // namespace vb
