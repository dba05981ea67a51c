/*
 * Translates names in both directions between the file system and the archive, and holds the
 * checks and the comparison that other code applies to names. On the way in, StoredNameOf rebuilds
 * a path component by component, then applies the -j and -k forms. On the way out,
 * FileSystemNameOf carries and checks a stored name, and falls back to ShortNameForm only when no
 * such file exists on a volume with a short limit. Whether a directory's volume is such a one is
 * remembered in the run's shortNameVolumes, which NoteNameLimit can fill before the first lookup.
 */
#include "zip/stored_names.h"

#include <cctype>

#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/name_limit.h"
#include "zip/run_state.h"

namespace vb {
namespace {

// The cast comes first because toupper is undefined for a negative char, which a byte of a UTF-8
// name can be.
inline char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Short-name volumes hold at most 12 characters in a component (8.3).
bool IsShortNameLimit(unsigned long max) { return max != 0 && max < 13; }

// Asked once per directory of a run.
bool IsShortNameVolume(RunState& run, const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  // The key keeps its trailing separator: "dir/a.txt" gives "dir/", "C:a.txt" gives "C:" and a
  // bare "a.txt" gives ".".
  std::string dir = cut == std::string::npos ? (name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : ".")
                                             : name.substr(0, cut + 1);
  auto known = run.shortNameVolumes.find(dir);
  if (known != run.shortNameVolumes.end()) return known->second;
  return run.shortNameVolumes[dir] = IsShortNameLimit(MaxNameLengthAt(name));
}

}  // namespace

// The directory must be spelled as IsShortNameVolume cuts it ("." for the current one), or the
// noted limit is never found. A limit of 0 records nothing, so the first lookup still asks the
// system.
void NoteNameLimit(RunState& run, const std::string& dir, unsigned long limit) {
  if (limit != 0) run.shortNameVolumes[dir] = IsShortNameLimit(limit);
}

bool HasDotDotComponent(const std::string& name) {
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = FindSeparator(name, pos);
    if (end == std::string::npos) end = name.size();
    // The whole component must be "..": names such as "a..b" or "..." pass.
    if (end - pos == 2 && name.compare(pos, 2, "..") == 0) return true;
    pos = end + 1;
  }
  return false;
}

std::string StoredNameOf(RunState& run, const std::string& name, bool* dosStyle) {
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':') start = 2;
  std::string rest = name.substr(start);
  std::string stored;
  size_t pos = 0;
  // With <= a trailing separator still yields an empty last part.
  while (pos <= rest.size()) {
    size_t end = FindSeparator(rest, pos);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(pos, end - pos);
    bool last = end == rest.size();
    pos = end + 1;
    // Dropped, not resolved: "a/../b" is stored as "a/b", not "b".
    if (part.empty() || part == "." || part == "..") {
      // A trailing separator marks a directory name; keep it.
      if (last && !stored.empty() && part.empty() && stored.back() != '/') stored += '/';
      continue;
    }
    stored += HostNameOf(part);  // the real characters, never their carried forms
    if (!last) stored += '/';
  }
  // Must follow the loop, which has made every separator a '/'. A name that ends in '/' becomes
  // empty here.
  if (run.options.junkPaths) {
    size_t slash = stored.rfind('/');
    if (slash != std::string::npos) stored = stored.substr(slash + 1);
  }
  if (!stored.empty() && run.options.dosNames) DosNameForm(stored);
  // Looks at the original name, since the stored one has lost its drive and any leading separator.
  // With -k the volume is not asked at all.
  if (dosStyle) *dosStyle = run.options.dosNames || IsShortNameVolume(run, name);
  return stored;
}

void DosNameForm(std::string& name) {
  std::string out;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    bool last = end == std::string::npos;
    if (last) end = name.size();
    std::string part = name.substr(pos, end - pos);
    size_t dot = part.find('.');
    std::string base = dot == std::string::npos ? part : part.substr(0, dot);
    std::string ext;
    if (dot != std::string::npos) {
      size_t second = part.find('.', dot + 1);
      // Only the text between the first and second dot counts: "archive.tar.gz" becomes
      // "ARCHIVE.TAR".
      ext = part.substr(dot + 1, second == std::string::npos ? std::string::npos : second - dot - 1);
    }
    // Blanks and colons are not carried into a DOS name.
    auto clean = [](const std::string& s, size_t max) {
      std::string r;
      for (char c : s) {
        if (c == ' ' || c == ':') continue;
        // Skipped characters take no room, so "my long file" gives "MYLONGFI".
        if (r.size() < max) r += Up(c);
      }
      return r;
    };
    out += clean(base, 8);
    if (dot != std::string::npos) out += '.' + clean(ext, 3);
    if (!last) out += '/';
    pos = end + 1;
  }
  name = out;
}

void ShortNameForm(std::string& name) {
  size_t start = 0;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') start = 2;
  if (start < name.size() && (name[start] == '/' || name[start] == '\\')) ++start;
  std::string out = name.substr(0, start);
  size_t pos = start;
  while (pos < name.size()) {
    size_t end = FindSeparator(name, pos);
    if (end == std::string::npos) end = name.size();
    std::string comp = name.substr(pos, end - pos);
    size_t sep = std::string::npos;
    for (size_t i = 0; i < comp.size(); ++i) {
      // Every dot becomes '_', and sep ends on the last one; without a dot, the last '_' serves as
      // the split instead.
      if (comp[i] == '.') {
        comp[i] = '_';
        sep = i;
      }
    }
    if (sep == std::string::npos) sep = comp.rfind('_');
    // A short tail is an extension: "archive.tar.gz" has sep 11 and a tail of 2, giving
    // "archive_.gz". A longer tail needs 9 characters in all and 4 before the split:
    // "long_filename" gives "long.fil", while "my_notes" stays whole.
    bool keepExt = sep != std::string::npos && sep > 0 &&
                   (comp.size() - sep - 1 <= 3 || (comp.size() >= 9 && sep >= 4));
    if (keepExt) {
      out += comp.substr(0, std::min<size_t>(sep, 8)) + '.' + comp.substr(sep + 1, 3);
    } else if (comp.size() == 1 && sep == 0) {
      out += '.';
    } else {
      out += comp.substr(0, 8);
    }
    if (end < name.size()) out += name[end];
    pos = end + 1;
  }
  // Starts after the drive and root, so the drive's colon survives. Each replacement is one for
  // one and leaves the lengths as cut.
  for (size_t i = start; i < out.size(); ++i) {
    static const std::string kReplaced = ":;,=+\"[]<>| \t";
    if (kReplaced.find(out[i]) != std::string::npos) out[i] = '_';
  }
  name = out;
}

bool IsSafeStoredName(const std::string& storedName) {
  if (storedName.empty() || storedName[0] == '/' || storedName[0] == '\\') return false;
  // Stricter than IsSafeListedName, which takes '\' as a separator and refuses ':' only as the
  // second character.
  if (storedName.find('\\') != std::string::npos || storedName.find(':') != std::string::npos) return false;
  return !HasDotDotComponent(storedName);
}

bool IsSafeListedName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  return !HasDotDotComponent(name);
}

std::string FileSystemNameOf(const std::string& stored) {
  // A '\' or ':' of a stored name is a character of the file's name, carried like any other.
  const std::string storedName = CarriedPath(stored);
  if (!IsSafeStoredName(storedName)) return "";
  if (storedName == "-") return "./-";  // the file of that name, not standard input
  if (NameExists(storedName)) return storedName;
  // Only a short-name volume shows a long name in its short form: elsewhere the short form is
  // another file, whose content must never be taken for the gone file's entry.
  if (unsigned long max = MaxNameLengthAt(storedName); max == 0 || max >= 13) return storedName;
  std::string shortName = storedName;
  ShortNameForm(shortName);
  return shortName;
}

std::string NormalizeArchiveName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '\\') c = '/';
  size_t slash = out.rfind('/');
  // Only the last component is searched, so the dot in "back.up/save" does not keep ".zip" from
  // being added.
  std::string last = slash == std::string::npos ? out : out.substr(slash + 1);
  if (last.find('.') == std::string::npos) out += ".zip";
  return out;
}

int CompareNamesNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // Compared as unsigned bytes, so bytes above 127 sort after ASCII whatever the sign of char.
    int d = static_cast<unsigned char>(Up(a[i])) - static_cast<unsigned char>(Up(b[i]));
    if (d != 0) return d;
  }
  // Where one name ends the other is greater, even when its next byte is a NUL.
  if (a.size() == b.size()) return 0;
  // The extra 1 keeps the result from being 0: "ab" against "abc" gives -1 - 67 = -68, and a NUL
  // in place of the 'c' still gives -1.
  return a.size() < b.size() ? -1 - static_cast<unsigned char>(Up(b[n])) : 1 + static_cast<unsigned char>(Up(a[n]));
}

}  // namespace vb
