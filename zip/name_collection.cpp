#include "zip/name_collection.h"

#include "zip/entry_data.h"
#include "zip/entry_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "zip/run_control.h"
#include "zip/stored_names.h"
#include "zip/wildcard.h"

namespace vb {
namespace {

// Reads a directory's entries, hidden and system ones only with -S. The hidden bit comes from
// the name and the system bit is never set, so no entry's file is asked anything. The names of
// the directory listed last are kept in the run: the inclusion list and the file argument of one
// run both expand in the same directory, which is then read once.
class DirectoryReader {
 public:
  DirectoryReader(RunState& run, const std::string& path) : all_(run.options.hiddenAndSystem) {
    if (run.listing && run.listedDirectory == path) {
      names_ = run.listing;
      return;
    }
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "*.*";
    FindData data;
    FindHandle handle = FindFirstFile(pattern, data, true);
    if (!handle) return;
    auto names = std::make_shared<std::vector<FindData>>();
    do names->push_back(std::move(data));
    while (FindNextFile(*handle, data));
    run.listing = names;
    run.listedDirectory = path;
    names_ = std::move(names);
  }
  bool Opened() const { return names_ != nullptr; }
  // The next visible entry; false at the end.
  bool Next(FindData& out) {
    while (names_ && next_ < names_->size()) {
      const FindData& data = (*names_)[next_++];
      if (all_ || !(data.attributes & (kAttrHidden | kAttrSystem))) {
        out = data;
        return true;
      }
    }
    return false;
  }

 private:
  bool all_;
  std::shared_ptr<const std::vector<FindData>> names_;  // shared with the run's copy
  size_t next_ = 0;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void SlashesForward(std::string& s) {
  for (char& c : s)
    if (c == '\\') c = '/';
}

// A file named "-" found in a directory is that file, never standard input.
std::string JoinName(const std::string& dir, const std::string& entry) {
  if (dir == ".") return entry == "-" ? "./-" : entry;
  if (!dir.empty() && (dir.back() == '/' || dir.back() == ':')) return dir + entry;
  return dir + "/" + entry;
}

}  // namespace

bool IsRealDirectory(const std::string& name) {
  FileStatus self;
  return !name.empty() && GetFileStatus(name, self, false) && !self.isLink && IsDirectory(self);
}

namespace {

// A real directory met where the archive holds a link entry of its name: the link is gone and the
// entry no longer stands for the name, as a file that became something else is no longer that
// entry. The update keeps the entries of names that are gone; this name is not gone, and what
// the run saw wins over what an earlier one saw.
// `realDirectory`: the name is a directory itself, not a link to one.
void SupersedeLinkEntry(RunState& run, const std::string& name, bool realDirectory) {
  if (run.options.action == ZipAction::Delete || run.options.junkPaths || !realDirectory) return;
  std::string stored = StoredNameOf(run, name, nullptr);
  if (!stored.empty() && stored.back() == '/') stored.pop_back();
  // The exact name only: a link of another case may still stand beside the directory.
  ZipEntry* e = stored.empty() ? nullptr : FindEntryByName(run, stored, nullptr);
  if (e && IsLinkEntry(*e) && PassesExclusions(run, stored)) e->superseded = true;
}

}  // namespace

int ExpandPattern(RunState& run, const std::string& name) {
  if (name == "-") return AddFoundName(run, "-", false);
  std::string n = name;
  SlashesForward(n);
  size_t wild = FindWildcard(n);
  if (wild != std::string::npos && n.find_first_of("/:", wild) != std::string::npos) return 16;
  std::string dir, pattern;
  size_t slash = n.rfind('/');
  size_t colon = n.rfind(':');
  if (slash != std::string::npos && !(slash > 0 && n[slash - 1] == ':')) {
    dir = slash == 0 ? "/." : n.substr(0, slash);
    pattern = n.substr(slash + 1);
  } else if (colon != std::string::npos) {
    dir = n.substr(0, colon + 1);
    pattern = n.substr(colon + 1);
    if (!pattern.empty() && pattern[0] == '/') {
      dir += '/';
      pattern.erase(0, 1);
    }
    dir += '.';
  } else if (run.options.recurse && (n == "." || n == "..")) {
    if (run.options.move && n == "..") AbortRun(run, 16, "cannot remove the parent directory");
    dir = n;
    pattern = "*.*";
  } else {
    dir = ".";
    pattern = n;
  }
  if (run.options.recurse && pattern.empty()) pattern = "*.*";
  DirectoryReader reader(run, dir);
  if (!reader.Opened()) return -1;
  if (dir.size() > 1 && (EndsWith(dir, ":.") || EndsWith(dir, "/."))) dir.pop_back();

  // A name without wildcards is the entry of exactly that name, else the first that equals it
  // without regard to case: two files that differ only in case are never both taken for it.
  const bool literal = FindWildcard(pattern) == std::string::npos;
  std::string caseBlind;
  int matched = 0;
  FindData entry;
  while (reader.Next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (!WildcardMatch(pattern, entry.name)) continue;
    if (literal) {
      if (entry.name == pattern) {
        caseBlind = entry.name;
        break;
      }
      if (caseBlind.empty()) caseBlind = entry.name;
      continue;
    }
    // One entry that cannot be collected (gone since the listing, a dangling link) never stops
    // the others.
    int r = CollectName(run, JoinName(dir, entry.name));
    if (r == 0) ++matched;
    else if (r != -1) return r;
  }
  if (literal && !caseBlind.empty()) {
    int r = CollectName(run, JoinName(dir, caseBlind), true);
    if (r == 0) ++matched;
    else if (r != -1) return r;
  }
  return matched ? 0 : -1;
}

int CollectName(RunState& run, const std::string& given, bool typed) {
  if (given == "-") return AddFoundName(run, "-", false);
  // A name that climbs with ".." is left out: without the component it would be another
  // file's name (s/../s/a.txt is not s/s/a.txt).
  if (HasDotDotComponent(given)) return -1;
  // The name itself first: what is no link has the status it shows, and only a link is asked
  // again for what it leads to.
  FileStatus self;
  const bool present = GetFileStatus(given, self, false);
  if (present && self.isLink) {
    // A link to a directory and a dangling link become link entries, as Linux archivers make
    // them; the directory behind a link is never entered. Copies are of files only.
    std::string target;
    // A link to a directory that the user named is entered, as "folder/" always was.
    FileStatus behind;
    if (!run.options.copyOnly && IsArchivedAsLink(given, self, target) &&
        !(typed && GetFileStatus(given, behind) && IsDirectory(behind))) {
      std::string name = given;
      SlashesForward(name);
      return AddFoundName(run, name, false, &self);
    }
  }
  FileStatus st = self;
  if ((!present || self.isLink) && !GetFileStatus(given, st)) {
    // No such file: the name is a pattern for the archive's entries.
    std::string pattern = StoredNameOf(run, given, nullptr);
    bool any = false;
    for (ZipEntry& e : run.entries) {
      if (WildcardMatch(pattern, e.storedName)) {
        e.selected = PassesExclusions(run, e.storedName);
        any = true;
      }
    }
    return any ? 0 : -1;
  }
  std::string name = given;
  SlashesForward(name);
  if (IsRegularFile(st)) return AddFoundName(run, name, false, &st);
  if (!IsDirectory(st)) return 0;  // FIFOs, sockets and devices are never archived
  SupersedeLinkEntry(run, name, present && !self.isLink);
  // A directory without -r gives nothing but its own entry (-P): a name that matched only
  // directories has matched nothing, and is named so.
  if (!run.options.recurse && !run.options.directoryEntries) return -1;
  std::string prefix = name == "." ? "" : (EndsWith(name, "/") ? name : name + "/");
  if (run.options.directoryEntries && !prefix.empty()) {
    if (int r = AddFoundName(run, prefix, true)) return r;
  }
  // A link to a directory met on the way is never entered; one the user named is entered, as
  // "folder/" (which the system resolves through the link) always was.
  const bool isLink = !typed && present && self.isLink;
  if (run.options.recurse && !isLink) {
    DirectoryReader reader(run, prefix.empty() ? "." : prefix);
    FindData entry;
    while (reader.Next(entry)) {
      if (entry.name == "." || entry.name == "..") continue;
      int r = CollectName(run, JoinName(prefix.empty() ? "." : prefix, entry.name));
      if (r == -1) ReportWarning("name not matched: ", prefix + entry.name);
      else if (r != 0) AbortRun(run, r, prefix + entry.name);
    }
  }
  return 0;
}

void CollectByAction(RunState& run, const std::string& typed) {
  // The name is a host name as the user or a list gives it; the listing it is matched against
  // holds carried names.
  const std::string name = typed == "-" ? typed : CarriedTypedName(typed);
  ZipAction a = run.options.action;
  // Copy-only collects as an update does, whatever the mode (see FilterFoundNames).
  const bool expand = a == ZipAction::Add || a == ZipAction::Update || (a == ZipAction::Freshen && run.options.copyOnly);
  int r = expand ? ExpandPattern(run, name) : CollectName(run, name, true);
  if (r == -1) ReportWarning("name not matched: ", typed);
  else if (r != 0) AbortRun(run, r, typed);
}

void CollectListedName(RunState& run, const std::string& name) {
  if (!IsSafeListedName(name) || !PassesNoDirectoryLink(name)) {
    ReportWarning("name not matched: ", name);  // it would reach outside the directory
    return;
  }
  CollectByAction(run, name);
}

int AddFoundName(RunState& run, const std::string& name, bool isDirectory, const FileStatus* status) {
  bool dosStyle = false;
  std::string stored = StoredNameOf(run, name, &dosStyle);
  if (isDirectory && !stored.empty() && stored.back() != '/') stored += '/';
  if (stored.empty()) {
    if (!run.options.junkPaths) AbortRun(run, 5, name);
    return 0;
  }
  if (ZipEntry* e = FindEntryByName(run, stored, status)) {
    e->selected = PassesExclusions(run, stored);
    if (e->selected) {
      e->fileSystemName = name;
      e->dosStyle = dosStyle;
      e->claimed = true;
      if (status) e->collected = *status;
    }
    return 0;
  }
  if (!PassesExclusions(run, stored)) return 0;
  if (!run.archiveOnStdout && name != "-") {
    // The archive itself, lying in the directory being collected, is never added.
    FileStatus file, archive;
    if (status) file = *status;
    if (GetFileStatus(run.archiveName, archive) && (status || GetFileStatus(name, file)) &&
        file.device == archive.device && file.inode == archive.inode)
      return 0;
  }
  run.foundNames.push_back({name, stored, dosStyle, status ? std::optional<FileStatus>(*status) : std::nullopt});
  return 0;
}

void ResolveFileSystemNames(RunState& run) {
  for (ZipEntry& e : run.entries)
    if (e.selected && !e.claimed) e.fileSystemName = FileSystemNameOf(e.storedName);
}

void BuildSortedIndex(RunState& run) {
  run.sortedEntries.clear();
  run.sortedEntries.reserve(run.entries.size());
  for (ZipEntry& e : run.entries) run.sortedEntries.push_back(&e);
  std::stable_sort(run.sortedEntries.begin(), run.sortedEntries.end(), [](const ZipEntry* a, const ZipEntry* b) {
    return CompareNamesNoCase(a->storedName, b->storedName) < 0;
  });
}

ZipEntry* FindEntryByName(RunState& run, const std::string& storedName, const FileStatus* file) {
  // The names equal without regard to case stand together: the first of them, and those after
  // it that still compare equal (most often one, or none).
  std::pair<std::vector<ZipEntry*>::iterator, std::vector<ZipEntry*>::iterator> range;
  range.first = std::lower_bound(run.sortedEntries.begin(), run.sortedEntries.end(), storedName,
                                 [](const ZipEntry* e, const std::string& name) {
                                   return CompareNamesNoCase(e->storedName, name) < 0;
                                 });
  range.second = range.first;
  while (range.second != run.sortedEntries.end() && CompareNamesNoCase((*range.second)->storedName, storedName) == 0)
    ++range.second;
  for (auto it = range.first; it != range.second; ++it)
    if ((*it)->storedName == storedName) return *it;
  // An entry of another case belongs to the file only where its own name leads to this very file,
  // which a filesystem that ignores case does. On any other, "report.txt" is not "Report.TXT":
  // the new name is a new entry, whatever the times say.
  if (!file) return nullptr;
  for (auto it = range.first; it != range.second; ++it) {
    ZipEntry* e = *it;
    if (e->claimed) continue;
    const std::string own = FileSystemNameOf(e->storedName);
    FileStatus st;
    if (!own.empty() && GetFileStatus(own, st) && st.device == file->device && st.inode == file->inode)
      return e;
  }
  return nullptr;
}

bool PassesExclusions(const RunState& run, const std::string& storedName) {
  for (const std::string& p : run.exclusionPatterns)
    if (WildcardMatch(p, storedName)) return false;
  return true;
}

void AddExclusionPattern(RunState& run, const std::string& text) {
  run.exclusionPatterns.push_back(StoredNameOf(run, text, nullptr));
}

void AddExclusionOption(RunState& run, const std::string& text) {
  if (text.empty() || text[0] != '@') {
    AddExclusionPattern(run, text);
    return;
  }
  if (int r = ReadListFile(text.substr(1), [&](const std::string& line) { AddExclusionPattern(run, line); }))
    AbortRun(run, r, text.substr(1));
}

int CheckDuplicateNames(RunState& run) {
  if (run.foundNames.empty()) return 0;
  using It = std::list<FoundName>::iterator;
  std::vector<It> refs;
  refs.reserve(run.foundNames.size());
  for (It it = run.foundNames.begin(); it != run.foundNames.end(); ++it) refs.push_back(it);
  std::stable_sort(refs.begin(), refs.end(), [](It a, It b) { return a->fileSystemName < b->fileSystemName; });
  std::vector<It> unique;
  unique.reserve(refs.size());
  for (It it : refs) {
    if (!unique.empty() && unique.back()->fileSystemName == it->fileSystemName) {
      run.foundNames.erase(it);
      continue;
    }
    unique.push_back(it);
  }
  std::sort(unique.begin(), unique.end(), [](It a, It b) { return a->storedName < b->storedName; });
  for (size_t i = 1; i < unique.size(); ++i) {
    if (unique[i]->storedName == unique[i - 1]->storedName) {
      ReportWarning("name in zip file repeated: ", unique[i]->storedName);
      ReportWarning("  first full name: ", unique[i - 1]->fileSystemName);
      ReportWarning(" second full name: ", unique[i]->fileSystemName);
      return 16;
    }
  }
  return 0;
}

bool ReadInputName(std::string& name, int& error) {
  name.clear();
  error = 0;
  int c;
  do c = std::getchar(); while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    if (name.size() == kMaxInputName) {
      error = 16;
      return false;
    }
    name += static_cast<char>(c);
    c = std::getchar();
  }
  // A read error is no end of the names: what came before it may be only a part of them.
  if (c == EOF && std::ferror(stdin)) {
    error = 11;
    return false;
  }
  return !name.empty();
}

int ReadListFile(const std::string& name, const std::function<void(const std::string&)>& line) {
  // Spelled as it lies on disk but still taken as given: a relative name stays below the
  // current directory's handle.
  int fd = OpenRegularForReading(WithFoundCase(name));
  if (fd < 0) return 18;
  // Read whole before a line is taken: a list that cannot be read to its end is not the list,
  // and the run must not go on with a part of it.
  std::string text;
  const int failed = ReadAll(fd, text);
  close(fd);
  if (failed) return 11;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string one = text.substr(start, nl - start);
    if (!one.empty() && one.back() == '\r') one.pop_back();
    line(one);
    start = nl + 1;
  }
  return 0;
}

}  // namespace vb
