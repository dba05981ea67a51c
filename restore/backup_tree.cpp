/*
 * Turns what a user or a job names into backup folders on disk, and reads what such a folder
 * holds. TreesNamedBy picks the jobs or the folder meant and passes each to LocateBackupFolder,
 * which finds the host path, the BAK_x above it and the source folder it mirrors. ReadBackupFolder
 * then lists one folder and sorts its entries into archive, copies, subfolders and directory list.
 * Directories are opened through handles, and names are matched exactly first and without regard
 * to case second. Nothing is cached: each call looks at the disk again.
 */
#include "restore/backup_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "engine/backup_job.h"
#include "platform/drive_table.h"
#include "platform/file_io.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/unicode_case.h"

namespace vb {
namespace {

// Empty parts are dropped, so leading, doubled and trailing separators do no harm: "/a//b/" gives
// "a" and "b", and an empty path gives no parts. When no separator is left, end becomes the path's
// size and pos one more than that, which ends the loop.
std::vector<std::string> SplitComponents(const std::string& path, const char* separators) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of(separators, pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Exactly five bytes, the case being free: "BAK_C" and "bak_c" pass, "BAK_CD" and "BAK_1" do not.
bool IsTreeRootName(const std::string& name) {
  return name.size() == 5 && strncasecmp(name.c_str(), "BAK_", 4) == 0 &&
         std::isalpha(static_cast<unsigned char>(name[4]));
}

// A temporary archive of the engine ("_Z", a letter, five digits) or a restore's own temporary
// file: never a copy.
bool IsTemporaryName(const std::string& name) {
  // The prefix alone decides for a restore's temporary file. For the engine's, the length, the
  // first two characters and the five digits from index 3 are tested, while the third character
  // may be anything: "_Za00012" is temporary, "_Za0001x" is a copy.
  if (name.rfind(".~vbr", 0) == 0) return true;
  if (name.size() != 8 || name[0] != '_' || name[1] != 'Z') return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The root directory is handled apart because adding "/" to it as well would give "//name".
std::string AbsoluteHost(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = CurrentDirectory();
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// "." and ".." components taken out, so that the BAK_x above a folder is found by name.
std::string Normalized(const std::string& host) {
  // This works on the text alone: ".." removes the part before it without asking the disk, so a
  // symbolic link there is not followed. "/mnt/BAK_C/docs/../src" becomes "/mnt/BAK_C/src", and a
  // ".." at the root is ignored.
  std::vector<std::string> out;
  for (const std::string& part : SplitComponents(host, "/")) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  std::string joined;
  for (const std::string& part : out) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// A folder the user typed is found without regard to case, level by level: the name as typed
// first, else the first entry of the level above that equals it without regard to case.
std::string FoundCaseBlind(const std::string& host) {
  // A path that exists as typed is returned at once, which spares the listing of every level and
  // lets the exact spelling win over a variant in other case.
  struct stat st;
  if (stat(host.c_str(), &st) == 0) return host;
  std::string at;
  for (const std::string& part : SplitComponents(host, "/")) {
    std::string next = at + "/" + part;
    // lstat, so that a symbolic link counts as present even when its target is gone. When no entry
    // matches, the part stays as typed; the path then names nothing, and LocateBackupFolder's own
    // stat turns it down.
    if (lstat(next.c_str(), &st) != 0) {
      if (DIR* dir = opendir(at.empty() ? "/" : at.c_str())) {
        while (dirent* e = readdir(dir)) {
          if (strcasecmp(e->d_name, part.c_str()) == 0) {
            next = at + "/" + e->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    at = next;
  }
  return at.empty() ? "/" : at;
}

}  // namespace

// Tries the exact name first and lists the directory only when that fails. Both tests follow
// symbolic links, so a link to a regular file is accepted under the link's name.
std::optional<std::string> FindControlIn(const std::string& hostDir, const std::string& name) {
  DirHandle held = OpenHostDirectory(hostDir);
  if (!held.valid()) return std::nullopt;
  struct stat st;
  if (fstatat(held.fd(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) return name;
  // A second descriptor is opened because fdopendir takes over the one it gets and closedir closes
  // it, while `held` is still needed for the fstatat calls in the loop. If fdopendir fails, the
  // descriptor is still ours to close.
  int listed = openat(held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
  if (!dir) {
    if (listed >= 0) close(listed);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (dirent* e = readdir(dir)) {
    // A directory or other non-regular entry with a matching name does not end the search; a later
    // entry may still be the file.
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (fstatat(held.fd(), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// A path that cannot be resolved gives an empty handle, so callers test valid() before they use
// fd().
DirHandle OpenHostDirectory(const std::string& hostDir) {
  std::optional<ResolvedName> where = ResolveName(CarriedPath(hostDir));
  if (!where) return DirHandle();
  return DirHandle(openat(where->dir, where->rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int OpenHostFileForReading(const std::string& hostPath) { return OpenRegularForReading(CarriedPath(hostPath)); }

std::optional<std::string> ReadSmallFile(const std::string& hostPath) {
  int fd = OpenHostFileForReading(hostPath);
  if (fd < 0) return std::nullopt;
  std::string text;
  // A non-zero result means that the read broke off; the part already read is dropped, so a caller
  // does not parse half a file.
  const int failed = ReadAll(fd, text);
  close(fd);
  if (failed) return std::nullopt;
  return text;
}

bool ReadBackupFolder(const std::string& hostDir, BackupFolder& folder) {
  // Clears what an earlier call left, so one BackupFolder can be used for many directories. After
  // a false return it is empty.
  folder = BackupFolder();
  // Through a handle: a backup tree is as deep as its source, deeper than a path can name.
  DirHandle held = OpenHostDirectory(hostDir);
  int listed = held.valid() ? openat(held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
  if (!dir) {
    if (listed >= 0) close(listed);
    return false;
  }
  std::vector<std::string> files;
  std::string archiveName, archiveBlind;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Links are not followed: a symbolic link is neither a directory nor a regular file here and
    // is passed over, so a walk over the subfolders cannot be led out of the tree or round in a
    // circle. An entry that cannot be examined is passed over too.
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folder.subfolders.push_back(name);
    } else if (S_ISREG(st.st_mode)) {
      // The exact spelling wins wherever it turns up in the listing. Another spelling, such as
      // "$BACKUP.ZIP", is only remembered, the first one met, and used when the exact one is
      // absent.
      if (name == "$backup.zip") archiveName = name;
      else if (strcasecmp(name.c_str(), "$backup.zip") == 0 && archiveBlind.empty()) archiveBlind = name;
      files.push_back(name);
    }
  }
  closedir(dir);
  if (archiveName.empty()) archiveName = archiveBlind;
  if (!archiveName.empty()) {
    folder.archive = hostDir + "/" + archiveName;
  } else {
    // Other files count as copies only when there is no archive. The directory list and temporary
    // files are left out, as they are not backed-up data.
    for (const std::string& name : files)
      if (strcasecmp(name.c_str(), "$backup.dir") != 0 && !IsTemporaryName(name)) folder.copies.push_back(name);
  }
  // readdir gives no fixed order; sorting by bytes makes the results the same from run to run.
  std::sort(folder.subfolders.begin(), folder.subfolders.end());
  std::sort(folder.copies.begin(), folder.copies.end());
  // A folder without a readable list is still a valid result: `list` stays empty and the function
  // returns true.
  folder.list = ReadDirectoryListIn(hostDir);
  return true;
}

// For example, "D:\BAK_C" and "src/a.txt" give "D:\BAK_C\src\a.txt", while "/mnt/BAK_C" keeps the
// '/'. A separator already at the end of `shown` is not doubled.
std::string JoinShown(const std::string& shown, const std::string& name) {
  if (name.empty()) return shown;
  const char sep = IsDosPath(shown) ? '\\' : '/';
  if (!shown.empty() && (shown.back() == sep || shown.back() == '/')) return shown + name;
  std::string joined = name;
  if (sep == '\\') std::replace(joined.begin(), joined.end(), '/', '\\');
  return shown + sep + joined;
}

// Works in three steps: find the folder on disk, find the BAK_x above it, then derive the source
// folder from the parts below. Only the first step can make it return nothing; if a later one
// fails, the location comes back with `original` empty.
std::optional<BackupLocation> LocateBackupFolder(const std::string& name,
                                                 const std::vector<std::string>& jobs) {
  std::optional<std::string> host = IsDosPath(name) ? HostPathOf(name) : std::optional<std::string>(name);
  if (!host || host->empty()) return std::nullopt;
  BackupLocation where;
  where.host = FoundCaseBlind(Normalized(AbsoluteHost(*host)));
  where.shown = name;
  struct stat st;
  if (stat(where.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

  // The nearest BAK_x above: no directory of a backup tree begins with BAK, the walk never
  // enters one.
  std::vector<std::string> parts = SplitComponents(where.host, "/");
  size_t root = parts.size();
  // Searched from the end, so the innermost root counts: in "/mnt/BAK_D/old/BAK_C/docs" it is
  // BAK_C, and the source letter is C.
  for (size_t i = parts.size(); i-- > 0;) {
    if (IsTreeRootName(parts[i])) {
      root = i;
      break;
    }
  }
  if (root == parts.size()) return where;
  where.sourceLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[root][4])));
  std::vector<std::string> below(parts.begin() + static_cast<long>(root) + 1, parts.end());

  // A job of this source whose additional path the folder lies in: the longest such path.
  size_t skip = 0;
  // `skip` is the number of parts below BAK_x that belong to a job's additional path and not to
  // the source. With the parts work, a, src and jobs whose paths are "work" and "work\a", it goes
  // from 1 to 2. A path no longer than the best so far, or longer than the folder's own, cannot
  // win and is passed over before its names are compared.
  for (const std::string& text : jobs) {
    std::optional<BackupJob> job = ParseBackupJob(text);
    if (!job || std::toupper(static_cast<unsigned char>(job->source)) != where.sourceLetter) continue;
    std::vector<std::string> extra = SplitComponents(job->path, "\\/");
    if (extra.size() <= skip || extra.size() > below.size()) continue;
    bool inside = true;
    for (size_t i = 0; i < extra.size() && inside; ++i) inside = SameNameIgnoringCase(extra[i], below[i]);
    if (inside) skip = extra.size();
  }
  std::optional<std::string> drive = DriveRoot(where.sourceLetter);
  if (!drive) return where;
  where.original = *drive == "/" ? "" : *drive;
  // With the drive at "/data", the parts work and src, and skip 1, the original is "/data/src". A
  // drive at "/" starts as an empty string so that no "//" arises; if nothing is added to it, the
  // next line puts the "/" back.
  for (size_t i = skip; i < below.size(); ++i) where.original += "/" + below[i];
  if (where.original.empty()) where.original = "/";
  return where;
}

std::vector<BackupLocation> TreesNamedBy(const std::string& what, const std::vector<std::string>& jobs,
                                         std::vector<std::string>& missing) {
  std::vector<BackupLocation> trees;
  // Builds the root a job writes to, such as "D:\BAK_C\WORK", and adds it unless a tree with that
  // name is already there, so jobs that share a tree have it gone through once. Upper case makes
  // jobs that differ only in case compare equal.
  auto addJob = [&](const BackupJob& job) {
    std::string root = std::string(1, job.destination) + ":\\BAK_" + job.source;
    if (!job.path.empty()) root += "\\" + job.path;
    root = Utf8Upper(root);
    for (const BackupLocation& t : trees)
      if (t.shown == root) return;
    if (std::optional<BackupLocation> where = LocateBackupFolder(root, jobs)) trees.push_back(*where);
    else missing.push_back(root);
  };
  // Exactly a letter and a colon: "C:" means jobs, whereas "C:\BAK_D" is longer and is taken as a
  // folder.
  const bool letter = what.size() == 2 && what[1] == ':' && std::isalpha(static_cast<unsigned char>(what[0]));
  if (what.empty() || letter || what.rfind("Backup:", 0) == 0) {
    for (const std::string& text : jobs) {
      std::optional<BackupJob> job = ParseBackupJob(text);
      if (!job) continue;
      if (letter && std::toupper(static_cast<unsigned char>(job->source)) !=
                        std::toupper(static_cast<unsigned char>(what[0])))
        continue;
      // A job's text must equal the stored text character for character.
      if (!what.empty() && !letter && text != what) continue;
      addJob(*job);
    }
    // Reached only with a "Backup:" text that equals no stored job. `missing` is tested as well,
    // because a stored job whose tree does not exist has matched already.
    if (!what.empty() && !letter && trees.empty() && missing.empty()) {
      // A job's text that the settings do not hold is still a job.
      if (std::optional<BackupJob> job = ParseBackupJob(what)) addJob(*job);
    }
    return trees;
  }
  if (std::optional<BackupLocation> where = LocateBackupFolder(what, jobs)) trees.push_back(*where);
  else missing.push_back(what);
  return trees;
}

}  // namespace vb
