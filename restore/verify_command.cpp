/*
 * Checks that the archives of backup trees read back soundly and, with --compare, how the source
 * differs from them now. Execute walks the trees into a list of FolderJob records, then threads
 * take jobs by an atomic index and run Verifier::Folder on them. Each job has its own Verifier,
 * which gathers lines and counts without locking; after the join they are printed and summed in
 * walk order. A listed file without an item is a fault unless a rule or the kind of the source
 * file explains the gap.
 */
#include "restore/verify_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <optional>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "platform/file_io.h"
#include "restore/folder_items.h"
#include "restore/tree_walk.h"
#include "zip/crc32.h"
#include "zip/wildcard.h"

namespace vb {
namespace {

// Whether the run leaves a file out on purpose: "ExcludeFiles" names it, or "IncludeFiles" is
// set and does not.
bool LeftOutByChoice(const ToolContext& context, const std::string& name) {
  // Patterns are separated by ';' and empty parts are skipped, so "*.tmp;;*.bak" tests two. An
  // empty list matches nothing.
  auto matchesAny = [&](const std::string& patterns) {
    size_t pos = 0;
    while (pos <= patterns.size()) {
      size_t end = patterns.find(';', pos);
      if (end == std::string::npos) end = patterns.size();
      if (end > pos && WildcardMatch(patterns.substr(pos, end - pos), name)) return true;
      pos = end + 1;
    }
    return false;
  };
  if (matchesAny(context.excludeFiles)) return true;
  // Names starting with "$backup." need not be on the include list, so their absence is not
  // excused by it.
  return !context.includeFiles.empty() && !matchesAny(context.includeFiles) && name.rfind("$backup.", 0) != 0;
}

// The CRC-32 and size of a file as it is now; false when it cannot be read.
bool SourceCrc(const std::string& path, uint32_t& crc, uint64_t& size) {
  int fd = OpenHostFileForReading(path);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(64 * 1024);  // below the size that malloc maps afresh
  // CRC-32 starts from all ones and is inverted at the end; CrcUpdate carries the raw register
  // from block to block. An empty file gives 0.
  uint32_t reg = 0xFFFFFFFFu;
  size = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    reg = CrcUpdate(reg, buffer.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  close(fd);
  crc = ~reg;
  return true;
}

// The folder's own "$backup.exc" and "$backup.inc", as the archive holds them: the files they
// leave out were left out on purpose.
struct FolderRules {
  std::vector<std::string> excluded;
  std::optional<std::set<std::string>> included;

  bool LeavesOut(const std::string& name, const ToolContext& context) const {
    for (const std::string& pattern : excluded)
      if (WildcardMatch(pattern, name)) return true;
    // The folder's include list holds exact names, not patterns, and counts only while the general
    // "IncludeFiles" is empty.
    return included && context.includeFiles.empty() && !included->count(name) && name.rfind("$backup.", 0) != 0;
  }
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Both CRLF and LF line ends are accepted, and blank lines are dropped: "a\r\n\nb" gives "a"
    // and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

FolderRules RulesOf(FolderItems& items) {
  FolderRules rules;
  for (const FolderItem& item : items.Items()) {
    const bool exc = strcasecmp(item.name.c_str(), "$backup.exc") == 0;
    const bool inc = strcasecmp(item.name.c_str(), "$backup.inc") == 0;
    if ((!exc && !inc) || item.size > (1u << 20)) continue;
    std::string text;
    // A rule file that does not read soundly sets no rule, so the files it would have excused show
    // up as faults.
    if (items.ReadData(item, [&](const uint8_t* p, size_t n) {
          text.append(reinterpret_cast<const char*>(p), n);
          return true;
        }) != EntryDataResult::kSound)
      continue;
    if (exc) rules.excluded = LinesOf(text);
    if (inc) {
      const std::vector<std::string> lines = LinesOf(text);
      rules.included = std::set<std::string>(lines.begin(), lines.end());
    }
  }
  return rules;
}

// The status of a file of a source folder, through the folder's handle: a source tree is
// deeper than a path can name.
bool SourceStatus(const std::string& folder, const std::string& name, struct stat& st, bool followLink) {
  DirHandle held = OpenHostDirectory(folder);
  return held.valid() && fstatat(held.fd(), name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// A FIFO, socket or device is listed but never archived, and a dangling link is never copied
// (an archive holds it as a link entry): the source still shows what it is.
bool NotAFileAtTheSource(const WalkedFolder& at, const std::string& name) {
  if (at.original.empty()) return false;
  struct stat st;
  // A link is followed first: one that leads to a regular file gives false, as that file was due
  // in the backup. If nothing is reached, the name is excused only when it is itself a link; a
  // name gone from the source gives false, so the fault stands.
  if (SourceStatus(at.original, name, st, true)) return !S_ISREG(st.st_mode);
  return SourceStatus(at.original, name, st, false) && S_ISLNK(st.st_mode);
}

// The check of one folder: its lines, and what it counted.
struct Verifier {
  Verifier(const ToolContext& c, bool compareToo) : context(c), compare(compareToo) {}
  const ToolContext& context;
  bool compare = false;
  uint64_t archives = 0, entries = 0, bytes = 0, faults = 0, changes = 0;
  std::string text;

  void Line(const std::string& line) {
    text += line;
    text += '\n';
  }

  void Fault(const std::string& where, const std::string& what) {
    ++faults;
    Line(where + ": " + what);
  }

  void Changed(const std::string& source, const std::string& what) {
    ++changes;
    Line("Changed since the backup: " + source + ": " + what);
  }

  // The tests run from cheap to costly and stop at the first difference, so an item gives at most
  // one line and content is read only when the sizes agree. Names with a slash lie inside an entry
  // and are not compared.
  void CompareWithSource(FolderItems& items, const FolderItem& item, const WalkedFolder& at) {
    if (item.kind != ItemKind::kFile || item.name.find('/') != std::string::npos) return;
    const std::string source = at.original + "/" + item.name;
    struct stat st;
    if (!SourceStatus(at.original, item.name, st, false)) {
      Changed(source, "deleted");
      return;
    }
    // A link to a file is compared by what it leads to: the second call replaces the link's own
    // status in st.
    if (S_ISLNK(st.st_mode) && !SourceStatus(at.original, item.name, st, true)) {
      Changed(source, "now a dangling link");
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      Changed(source, "no longer a file");
      return;
    }
    if (static_cast<uint64_t>(st.st_size) != item.size) {
      Changed(source, "size " + std::to_string(item.size) + " in the backup, " + std::to_string(st.st_size) + " now");
      return;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    const uint32_t backed = item.entry ? item.entry->crcValue : 0;
    bool known = item.entry != nullptr;
    // An archive entry brings its CRC along; a plain copy has none, so it is read here to work one
    // out.
    if (!item.entry) {
      uint32_t reg = 0xFFFFFFFFu;
      known = items.ReadData(item, [&](const uint8_t* p, size_t n) {
        reg = CrcUpdate(reg, p, n);
        return true;
      }) == EntryDataResult::kSound;
      if (known) crc = ~reg;
    }
    // Taken before SourceCrc, which overwrites crc with the value of the source file.
    const uint32_t wanted = item.entry ? backed : crc;
    if (!SourceCrc(source, crc, size)) {
      Changed(source, "cannot be read now");
    } else if (known && crc != wanted) {
      Changed(source, "content changed");
    } else if (st.st_mtim.tv_sec != item.modified) {
      Changed(source, "modification time changed");
    }
  }

  bool Folder(const WalkedFolder& at) {
    if (context.abort && context.abort->load()) return false;
    const BackupFolder& folder = *at.folder;
    FolderItems items;
    std::string error;
    const std::string archiveShown =
        folder.archive ? JoinShown(at.shown, folder.archive->substr(at.host.size() + 1)) : at.shown;
    if (folder.archive) ++archives;
    if (!items.Load(at.host, folder, error)) {
      Fault(archiveShown, error);
      return true;
    }
    std::set<std::string> names;
    for (const FolderItem& item : items.Items()) {
      // Noted before items without an archive entry are skipped, so a plain copy also counts as
      // backed up in the check against the list.
      names.insert(item.name);
      if (!item.entry) continue;
      ++entries;
      bytes += item.size;
      // Read without a sink: only the result matters here.
      EntryDataResult r = items.ReadData(item, {});
      if (r != EntryDataResult::kSound) Fault(archiveShown + ": " + item.name, EntryDataResultText(r));
    }
    const bool holdsBackup = folder.archive || !folder.copies.empty();
    // A missing list is a fault only where something is backed up and the runs are set to write
    // lists.
    if (holdsBackup && !folder.list && context.directoryLists)
      Fault(JoinShown(at.shown, "$backup.dir"), "missing");
    if (folder.list) {
      const FolderRules rules = RulesOf(items);
      for (const auto& [name, size] : folder.list->files) {
        // The look at the source comes last because it opens a directory; the tests before it work
        // in memory.
        if (names.count(name) || LeftOutByChoice(context, name) || rules.LeavesOut(name, context) ||
            NotAFileAtTheSource(at, name))
          continue;
        Fault(holdsBackup ? archiveShown + ": " + name : JoinShown(at.shown, name),
              folder.archive ? "listed in \"$backup.dir\" but not in the archive"
                             : "listed in \"$backup.dir\" but not backed up");
      }
    }
    if (compare && !at.original.empty()) {
      for (const FolderItem& item : items.Items()) {
        if (folder.list && !folder.list->files.count(item.name)) continue;  // not in the last run
        CompareWithSource(items, item, at);
      }
    }
    return true;
  }
};

}  // namespace

// One folder of a walk, with what the walk read of it.
struct FolderJob {
  WalkedFolder at;
  BackupFolder folder;
  bool unlisted = false;
};

int VerifyCommand::Execute(ToolContext& context) {
  const std::string what = Operands().empty() ? "" : Operands()[0];
  std::vector<std::string> missing;
  std::vector<BackupLocation> trees = TreesNamedBy(what, context.jobs, missing);
  // A named tree that is missing does not stop the others: it is counted as a fault below.
  if (trees.empty() && missing.empty())
    return CannotStart(context, what.empty() ? "the settings hold no jobs" : "no job matches " + what);
  const bool compare = Has("--compare");
  Verifier total(context, compare);
  for (const std::string& name : missing) total.Fault(name, "the backup folder does not exist");

  // The walk gives the work; the archives are read on several threads at once, and their lines
  // come out in the walk's order.
  std::vector<std::unique_ptr<FolderJob>> jobs;
  for (const BackupLocation& tree : trees) {
    // With true, subfolders that the parent's list lacks are visited as well, so archives that a
    // restore without --all passes over are verified too.
    WalkBackupTree(
        tree, true,
        [&](const WalkedFolder& at) {
          auto job = std::make_unique<FolderJob>();
          job->at = at;
          job->folder = *at.folder;
          jobs.push_back(std::move(job));
          return true;
        },
        [&](const std::string& shown) {
          auto job = std::make_unique<FolderJob>();
          job->at.shown = shown;
          job->unlisted = true;
          jobs.push_back(std::move(job));
        });
  }
  // Sized before the threads start and not resized while they run: a thread writes only to the
  // elements whose index it took, so no lock is needed.
  std::vector<Verifier> results(jobs.size(), Verifier(context, compare));
  std::atomic<size_t> next{0};
  auto work = [&] {
    // next++ hands out each index once. After an abort a worker takes no further job, and the jobs
    // left over keep empty results.
    for (size_t i; (i = next++) < jobs.size();) {
      if (context.abort && context.abort->load()) return;
      FolderJob& job = *jobs[i];
      if (job.unlisted) {
        results[i].Fault(job.at.shown, "the folder cannot be listed");
        continue;
      }
      // The pointer copied from the walk led to a folder that ended with the visit, so it must be
      // set to the job's own copy before Folder uses it.
      job.at.folder = &job.folder;
      results[i].Folder(job.at);
    }
  };
  // hardware_concurrency may return 0, hence the max. With 16 cores and 3 folders this gives 3:
  // two threads in the pool and the calling one. With no folders the pool stays empty and work
  // returns at once.
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, jobs.size()});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  std::fputs(total.text.c_str(), context.out);
  for (const Verifier& r : results) {
    std::fputs(r.text.c_str(), context.out);
    total.archives += r.archives;
    total.entries += r.entries;
    total.bytes += r.bytes;
    total.faults += r.faults;
    total.changes += r.changes;
  }
  const bool aborted = context.abort && context.abort->load();
  std::fprintf(context.out, "Verified %llu archives, %llu entries, %llu bytes: %llu faults",
               static_cast<unsigned long long>(total.archives), static_cast<unsigned long long>(total.entries),
               static_cast<unsigned long long>(total.bytes), static_cast<unsigned long long>(total.faults));
  if (compare)
    std::fprintf(context.out, ", %llu changed since the backup", static_cast<unsigned long long>(total.changes));
  std::fprintf(context.out, ".%s\n", aborted ? " Aborted." : "");
  // A change at the source counts as a finding, so --compare can return kToolFaultFound although
  // every archive is sound.
  return total.faults || total.changes || aborted ? kToolFaultFound : kToolSound;
}

}  // namespace vb
