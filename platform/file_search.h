#pragma once
// Directory search as FindFirstFile and FindNextFile know it.
//
// The pattern is a path whose last component may hold '*' and '?', matched without regard to
// case ("*.*" and "*" match every name, also one without a dot). A last component without
// wildcards finds the entry of exactly that name, else the first whose name equals it without
// regard to case. Entries come in the order the filesystem returns them, "." and ".." included.
#include <cstdint>
#include <memory>
#include <string>

namespace vb {

struct FindData {
  std::string name;          // the entry's name within its directory
  uint32_t attributes = 0;   // as GetFileAttributes, of the link's target for a symbolic link
  bool isLink = false;       // the entry is a symbolic link
  bool danglingLink = false; // a symbolic link whose target does not exist
};

class FileSearch;

struct FileSearchCloser {
  void operator()(FileSearch* search) const;
};
using FindHandle = std::unique_ptr<FileSearch, FileSearchCloser>;

// Opens the search and delivers the first match; null when the directory cannot be read or
// nothing matches. With namesOnly the entries' attributes hold the hidden bit alone (from the
// name), and nothing is asked of the files themselves: a listing costs no call per entry.
FindHandle FindFirstFile(const std::string& pattern, FindData& data, bool namesOnly = false);

// What a names-only search tells of an entry, from its carried name (see CarriedName): the name,
// and the hidden bit from the name alone ('.' is never carried). A caller that listed a
// directory itself hands its names on in this form.
FindData NamesOnlyFindData(std::string carriedName);

// The next match; false at the end.
bool FindNextFile(FileSearch& search, FindData& data);

// The Windows form of a name match: '*' any run, '?' any one character, case ignored (ASCII);
// "*.*" also matches a name without a dot.
bool SearchPatternMatches(const std::string& pattern, const std::string& name);

}  // namespace vb
