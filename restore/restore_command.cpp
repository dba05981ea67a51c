/*
 * Brings a backup folder tree back to disk. Execute works out source and target, refuses a target
 * inside the backup and hands the open top folder to Restorer::Folder, which recurses one backup
 * folder at a time. Folder filters the items by name, by the last run's list and by --only, and
 * RestoreItem then makes a directory, or writes a file or link through a temporary name. The
 * counters in Restorer are shared by the whole recursion and give the summary and the exit code; a
 * failed item is counted and the walk goes on.
 */
#include "restore/restore_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/host_path.h"
#include "platform/test_seams.h"
#include "restore/backup_tree.h"
#include "restore/folder_items.h"
#include "restore/restore_target.h"
#include "zip/wildcard.h"

namespace vb {
namespace {

// What happens to a file already standing at the name; MayReplace applies it. A restore to the
// original place starts from kOlder, one into a named folder from kNever.
enum class Overwrite { kNever, kOlder, kAlways };

constexpr size_t kLongestLinkTarget = 65536;

// The folder of a name inside an entry ("a/b" of "a/b/c"), each level a child of the one above,
// so that each is opened below its parent and a link among them is never followed.
TargetFolder* FolderFor(TargetFolder& top, std::map<std::string, std::unique_ptr<TargetFolder>>& cache,
                        const std::string& path) {
  // The path so far is the cache key: "a/b" looks up "a" and then "a/b", the second made as a
  // child of the first. Later items in the same folder share that object and its open handle. The
  // pointer returned is owned by the cache, or is top itself for an empty path, so both must
  // outlive its use.
  TargetFolder* at = &top;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      std::unique_ptr<TargetFolder>& held = cache[path.substr(0, end)];
      if (!held) held = at->Child(path.substr(pos, end - pos));
      at = held.get();
    }
    pos = end + 1;
  }
  return at;
}

struct Restorer {
  explicit Restorer(ToolContext& c) : context(c) {}
  ToolContext& context;
  Overwrite overwrite = Overwrite::kNever;
  std::vector<std::string> only;
  bool dryRun = false;
  bool all = false;
  const std::atomic<bool>* abort = nullptr;
  std::optional<uint64_t> killAfter;  // the test seam VELTBACK_TEST_KILL_RESTORE_AFTER (bytes of a file)

  uint64_t restored = 0, bytes = 0, leftAlone = 0, leftOut = 0, refused = 0, failed = 0;
  std::chrono::steady_clock::time_point lastProgress{};
  bool progressShown = false;

  void Say(const char* what, const std::string& path, const std::string& why = "") {
    // The progress line ends without a newline, so it is erased before other text is printed.
    EndProgress();
    if (why.empty()) std::fprintf(context.out, "%s: %s\n", what, path.c_str());
    else std::fprintf(context.out, "%s: %s: %s\n", what, path.c_str(), why.c_str());
  }

  void Fail(const std::string& path, const std::string& why) {
    ++failed;
    EndProgress();
    std::fprintf(context.err, "Failed: %s: %s\n", path.c_str(), why.c_str());
  }

  void Progress(const std::string& folder) {
    if (!context.progress && !context.onProgress) return;
    auto now = std::chrono::steady_clock::now();
    // At most one report in 200 ms, so that many small files do not flood the terminal or the
    // callback.
    if (now - lastProgress < std::chrono::milliseconds(200)) return;
    lastProgress = now;
    if (context.onProgress) context.onProgress(restored, bytes, folder);
    if (!context.progress) return;
    std::fprintf(context.err, "\r%llu files, %llu MB, %s\x1b[K", static_cast<unsigned long long>(restored),
                 static_cast<unsigned long long>(bytes >> 20), folder.c_str());
    std::fflush(context.err);
    progressShown = true;
  }

  void EndProgress() {
    if (!progressShown) return;
    std::fprintf(context.err, "\r\x1b[K");
    progressShown = false;
  }

  // Patterns are matched against the path below the top of the restore, not the bare name, and one
  // match is enough.
  bool Wanted(const std::string& relative) const {
    if (only.empty()) return true;
    for (const std::string& pattern : only)
      if (PathPatternMatches(pattern, relative)) return true;
    return false;
  }

  // Whether what stands at the name may be replaced.
  bool MayReplace(const ExistingName& existing, const FolderItem& item) const {
    if (!existing.exists) return true;
    if (existing.isDirectory) return false;  // never a folder, whatever the choice
    switch (overwrite) {
      case Overwrite::kNever: return false;
      // Strictly older, in whole seconds: a file modified at 1000 gives way to an item of 1001 but
      // stays for one of 1000. Files that a first restore brought back are therefore left alone by
      // a second.
      case Overwrite::kOlder: return existing.modified < item.modified;
      case Overwrite::kAlways: return true;
    }
    return false;
  }

  void RestoreItem(FolderItems& items, const FolderItem& item, TargetFolder& folder, const std::string& leaf,
                   const std::string& shown) {
    if (item.kind == ItemKind::kDirectory) {
      // Fd() makes the folder as a side effect, so the directory exists even if nothing goes into
      // it; the temporary child closes its handle straight away.
      if (!dryRun && folder.Child(leaf)->Fd() < 0) Fail(shown, std::strerror(errno));
      return;
    }
    if (dryRun) {
      // The target is looked at by path: nothing is made for a dry run.
      struct stat st;
      ExistingName existing;
      if (lstat((folder.HostPath() + "/" + leaf).c_str(), &st) == 0)
        existing = {true, S_ISDIR(st.st_mode), st.st_mtim.tv_sec};
      if (MayReplace(existing, item)) {
        ++restored;
        bytes += item.size;
        Say("Would restore", shown);
      } else {
        ++leftAlone;
        Say("Would leave alone", shown);
      }
      return;
    }
    int dirFd = folder.Fd();
    if (dirFd < 0) {
      Fail(shown, errno == ELOOP ? "a link stands in place of its folder" : std::strerror(errno));
      return;
    }
    // Looked at before the item's data is read, so an item left alone costs no reading.
    if (!MayReplace(LookAt(dirFd, leaf), item)) {
      ++leftAlone;
      return;
    }
    EntryDataResult data = EntryDataResult::kSound;
    int err = 0;
    if (item.kind == ItemKind::kLink) {
      std::string target;
      data = items.ReadData(item, [&](const uint8_t* p, size_t n) {
        if (target.size() + n > kLongestLinkTarget) return false;
        target.append(reinterpret_cast<const char*>(p), n);
        return true;
      });
      // symlinkat takes a C string, so an embedded zero byte would cut the target short.
      if (data == EntryDataResult::kSound && (target.empty() || target.find('\0') != std::string::npos)) {
        Fail(shown, "the link's target is not a name");
        return;
      }
      if (data == EntryDataResult::kSound) err = MakeLinkAt(dirFd, leaf, target, item.modified);
    } else {
      // data is set inside the callback and looked at after WriteFileAt returns, so the reason for
      // a failed read is not lost. A false return from the callback makes WriteFileAt drop its
      // temporary file, and what stood at the name stays.
      err = WriteFileAt(dirFd, leaf, item.mode, item.modified, [&](int fd) {
        SparseWriter writer(fd);
        uint64_t written = 0;
        data = items.ReadData(item, [&](const uint8_t* p, size_t n) {
          // Tests stop the restore here, in the middle of a file, as a crash or a kill would.
          if (killAfter && (written += n) > *killAfter) raise(SIGKILL);
          return writer.Write(p, n);
        });
        return data == EntryDataResult::kSound && writer.Finish();
      });
    }
    if (data != EntryDataResult::kSound && data != EntryDataResult::kSinkFailed) {
      Fail(shown, EntryDataResultText(data));
    } else if (err != 0) {
      Fail(shown, err > 0 ? std::strerror(err) : EntryDataResultText(data));
    } else {
      ++restored;
      bytes += item.size;
    }
  }

  // Restores one backup folder, then its subfolders by recursion. relative is empty at the top and
  // otherwise ends with '/', as in "docs/old/", so a name can be appended directly for --only. The
  // items come first because links among them decide which subfolders are passed over.
  void Folder(const std::string& hostDir, const std::string& shownDir, const std::string& relative,
              TargetFolder& target) {
    if (abort && abort->load()) return;
    Progress(shownDir);
    BackupFolder folder;
    if (!ReadBackupFolder(hostDir, folder)) {
      Fail(shownDir, "the folder cannot be listed");
      return;
    }
    // The last run's list says what the source held; without --all nothing else comes back.
    const DirectoryListFile* list = (!all && folder.list) ? &*folder.list : nullptr;
    // A folder of the backup is a folder of the source: made even when it holds nothing.
    if (!dryRun && only.empty() && target.Fd() < 0)
      Fail(shownDir, errno == ELOOP ? "a link stands in its place" : std::strerror(errno));

    FolderItems items;
    std::string error;
    std::set<std::string> linkNames;
    const std::string archiveShown = JoinShown(shownDir, folder.archive ? folder.archive->substr(hostDir.size() + 1) : "");
    // A failed load is counted, but the subfolders below are still visited.
    if (!items.Load(hostDir, folder, error)) Fail(archiveShown, error);
    std::map<std::string, std::unique_ptr<TargetFolder>> inner;  // folders named inside entries
    for (const FolderItem& item : items.Items()) {
      if (abort && abort->load()) return;
      if (!IsSafeItemName(item.name)) {
        ++refused;
        Say("Refused", archiveShown, item.name);
        continue;
      }
      const size_t slash = item.name.rfind('/');
      // A name with a slash skips this test, since the lookup is for names directly in this
      // folder.
      if (list && slash == std::string::npos && !list->files.count(item.name) &&
          !list->directories.count(item.name)) {
        ++leftOut;  // deleted before the last run
        continue;
      }
      // Noted before the --only filter and whether or not the link gets written, so the subfolder
      // of the same name is passed over in either case.
      if (item.kind == ItemKind::kLink && slash == std::string::npos) linkNames.insert(item.name);
      if (!Wanted(relative + item.name)) continue;
      // "a/b/c" goes into the folder "a/b" below target as the leaf "c". Without a slash, npos + 1
      // wraps to 0 below and substr keeps the whole name.
      TargetFolder* into = slash == std::string::npos ? &target : FolderFor(target, inner, item.name.substr(0, slash));
      RestoreItem(items, item, *into, item.name.substr(slash + 1), JoinShown(shownDir, item.name));
      Progress(shownDir);
    }

    for (const std::string& sub : folder.subfolders) {
      if (list && !list->directories.count(sub)) continue;  // an old name, or gone from the source
      if (linkNames.count(sub)) continue;                   // a link now stands for it
      // The child keeps a plain pointer to target, which outlives it because the recursion returns
      // first.
      std::unique_ptr<TargetFolder> child = target.Child(sub);
      Folder(hostDir + "/" + sub, JoinShown(shownDir, sub), relative + sub + "/", *child);
    }
  }
};

}  // namespace

int RestoreCommand::Execute(ToolContext& context) {
  const std::string from = Operands()[0];
  std::optional<BackupLocation> where = LocateBackupFolder(from, context.jobs);
  if (!where) return CannotStart(context, from + " is not a backup folder that exists");
  Restorer restorer{context};
  restorer.dryRun = Has("--dry-run");
  restorer.all = Has("--all");
  restorer.only = Values("--only");
  restorer.abort = context.abort;
  if (const char* seam = TestSeamSetting("VELTBACK_TEST_KILL_RESTORE_AFTER"); seam && *seam)
    restorer.killAfter = std::strtoull(seam, nullptr, 10);
  std::string to;
  if (Operands().size() > 1) {
    const std::string& named = Operands()[1];
    std::optional<std::string> host = IsDosPath(named) ? HostPathOf(named) : std::optional<std::string>(named);
    if (!host) return CannotStart(context, named + ": the drive has no folder");
    to = *host;
    restorer.overwrite = Overwrite::kNever;
  } else {
    if (where->original.empty())
      return CannotStart(context, "the original place of " + from + " is not known; name a folder to restore into");
    to = where->original;
    restorer.overwrite = Overwrite::kOlder;
  }
  if (Has("--overwrite")) {
    const std::string choice = Value("--overwrite");
    if (choice == "never") restorer.overwrite = Overwrite::kNever;
    else if (choice == "older") restorer.overwrite = Overwrite::kOlder;
    else if (choice == "always") restorer.overwrite = Overwrite::kAlways;
    else return CannotStart(context, "--overwrite takes never, older or always");
  }
  struct stat st;
  // lstat does not follow a link at the end of the path, so a link named as the target without a
  // trailing slash is refused even when it leads to a folder. A missing target passes, since Top
  // makes it later.
  if (lstat(to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return CannotStart(context, to + " is not a folder");
  // A restore into the folder it reads from would read what it writes, level after level.
  auto inside = [&](const std::string& folder) {
    // realpath resolves links and "..", so that both sides compare as plain absolute paths. The
    // added slash keeps siblings apart: "/backup2/" does not start with "/backup/", while the
    // backup folder itself counts as inside.
    char* real = realpath(folder.c_str(), nullptr);
    char* from = realpath(where->host.c_str(), nullptr);
    const bool within = real && from && (std::string(real) + "/").rfind(std::string(from) + "/", 0) == 0;
    std::free(real);
    std::free(from);
    return within;
  };
  // realpath needs a path that exists, so names are dropped from the end until one is found:
  // "/data/new/sub" with only "/data" present is tested as "/data". A relative name with nothing
  // left to drop becomes ".".
  std::string existing = to;
  while (!existing.empty() && existing != "/" && lstat(existing.c_str(), &st) != 0)
    existing = existing.find('/') == std::string::npos ? "." : existing.substr(0, existing.rfind('/'));
  if (inside(existing.empty() ? "/" : existing))
    return CannotStart(context, to + " lies inside the backup folder " + from);
  std::unique_ptr<TargetFolder> top = TargetFolder::Top(to);
  // Opening the top here turns an unusable target into a refusal to start. A dry run skips it
  // because Fd() would make the folder.
  if (!restorer.dryRun && top->Fd() < 0)
    return CannotStart(context, to + ": " + std::strerror(errno));

  restorer.Folder(where->host, where->shown, "", *top);
  restorer.EndProgress();
  const bool aborted = context.abort && context.abort->load();
  std::fprintf(context.out,
               "%s %llu files, %llu bytes; left alone %llu; left out %llu (not in the last run); refused %llu; "
               "failed %llu.%s\n",
               restorer.dryRun ? "Would restore" : "Restored", static_cast<unsigned long long>(restorer.restored),
               static_cast<unsigned long long>(restorer.bytes), static_cast<unsigned long long>(restorer.leftAlone),
               static_cast<unsigned long long>(restorer.leftOut), static_cast<unsigned long long>(restorer.refused),
               static_cast<unsigned long long>(restorer.failed), aborted ? " Aborted." : "");
  // Items left alone or left out do not change the exit code; a refused name or an abort does,
  // just as a failure does.
  return restorer.failed || restorer.refused || aborted ? kToolFaultFound : kToolSound;
}

}  // namespace vb
