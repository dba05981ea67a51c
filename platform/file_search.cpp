#include "platform/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <strings.h>
#include <utility>

#include "platform/file_attributes.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"

namespace vb {

class FileSearch {
 public:
  DIR* dir = nullptr;
  int fd = -1;             // the directory's own, dirfd(dir)
  std::string pattern;     // last component, carried (see CarriedName)
  bool exactOnly = false;  // a pattern without wildcards: one entry at most
  bool namesOnly = false;
  bool done = false;
  ~FileSearch() {
    if (dir) closedir(dir);
  }
};

void FileSearchCloser::operator()(FileSearch* search) const { delete search; }

namespace {

bool MatchFrom(const char* p, const char* n) {
  for (;;) {
    if (*p == '\0') return *n == '\0';
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      for (const char* t = n; *t; ++t)
        if (MatchFrom(p, t)) return true;
      // "*.*" and "x*.*": the trailing ".*" also matches the end of a name without a dot.
      return p[0] == '.' && p[1] == '*' && p[2] == '\0';
    }
    if (*n == '\0') return p[0] == '.' && p[1] == '*' && p[2] == '\0';
    if (*p == '?') {
      // One character, however many bytes it takes.
      n += Utf8CharLength(std::string_view(n, strnlen(n, 4)), 0);
      ++p;
      continue;
    }
    if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
      return false;
    ++p;
    ++n;
  }
}

// name is the host name; the entry's name is its carried form.
void Describe(const FileSearch& s, const std::string& name, FindData& data) {
  if (s.namesOnly) {
    data = NamesOnlyFindData(CarriedName(name));
    return;
  }
  data.name = CarriedName(name);
  struct stat st;
  data.isLink = false;
  data.danglingLink = false;
  if (fstatat(s.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    data.isLink = true;
    if (fstatat(s.fd, name.c_str(), &st, 0) != 0) data.danglingLink = true;
  } else if (fstatat(s.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    st = {};
    st.st_mode = S_IFREG | 0600;
  }
  std::string dosAttrib;
  bool hasDosAttrib = false;
  if (!S_ISDIR(st.st_mode) && !data.danglingLink) {
    // Through the directory's handle: the directory's path may be longer than the system takes.
    std::string path = "/proc/self/fd/" + std::to_string(s.fd) + "/" + name;
    char buffer[256];
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
    if (n >= 0) {
      dosAttrib.assign(buffer, static_cast<size_t>(n));
      hasDosAttrib = true;
    }
  }
  data.attributes = AttributesFromMode(name, st.st_mode, dosAttrib, hasDosAttrib);
}

bool Advance(FileSearch& s, FindData& data) {
  if (s.done) return false;
  if (s.exactOnly) {
    // Exactly this name, else the first entry equal to it without regard to case.
    s.done = true;
    struct stat st;
    const std::string leaf = HostNameOf(s.pattern);
    if (fstatat(s.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Describe(s, leaf, data);
      return true;
    }
    while (dirent* e = readdir(s.dir)) {
      if (strcasecmp(e->d_name, leaf.c_str()) == 0) {
        Describe(s, e->d_name, data);
        return true;
      }
    }
    return false;
  }
  while (dirent* e = readdir(s.dir)) {
    // A '?' or '*' in a name is carried, so it never matches as a wildcard would.
    if (SearchPatternMatches(s.pattern, CarriedName(e->d_name))) {
      Describe(s, e->d_name, data);
      return true;
    }
  }
  s.done = true;
  return false;
}

}  // namespace

FindData NamesOnlyFindData(std::string carriedName) {
  FindData data;
  data.name = std::move(carriedName);
  const std::string& n = data.name;
  data.attributes = !n.empty() && n[0] == '.' && n != "." && n != ".." ? kAttrHidden : 0;
  return data;
}

bool SearchPatternMatches(const std::string& pattern, const std::string& name) {
  return MatchFrom(pattern.c_str(), name.c_str());
}

FindHandle FindFirstFile(const std::string& pattern, FindData& data, bool namesOnly) {
  std::optional<ResolvedName> path = ResolveName(pattern);
  if (!path) return nullptr;
  // ResolveName drops a trailing separator and "." components; a pattern naming a directory
  // alone has no last component to match.
  std::string text = pattern;
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) return nullptr;
  const std::string& rest = path->rest;
  size_t slash = rest.rfind('/');
  FindHandle search(new FileSearch);
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : rest.substr(0, slash);
  // The pattern as given, not as ResolveName turned it back: its '*' and '?' are wildcards, and a
  // name's own '*' or '?' comes carried.
  size_t cut = text.find_last_of("/\\");
  std::string leaf = cut == std::string::npos ? (IsDosPath(text) ? text.substr(2) : text) : text.substr(cut + 1);
  search->pattern = leaf.empty() ? CarriedName(slash == std::string::npos ? rest : rest.substr(slash + 1)) : leaf;
  search->exactOnly = search->pattern.find_first_of("*?") == std::string::npos;
  search->namesOnly = namesOnly;
  // "dir/." and "dir/.." name entries of dir's own; the resolved name keeps ".." only.
  if (leaf == ".") {
    directory = rest;
    search->pattern = ".";
    search->exactOnly = true;
  }
  int fd = openat(path->dir, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  search->dir = fdopendir(fd);
  if (!search->dir) {
    close(fd);
    return nullptr;
  }
  search->fd = dirfd(search->dir);
  if (!Advance(*search, data)) return nullptr;
  return search;
}

bool FindNextFile(FileSearch& search, FindData& data) { return Advance(search, data); }

}  // namespace vb
