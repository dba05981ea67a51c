/*
 * Searches backup trees for names that match a wildcard and prints one line per hit with time,
 * size and path. Execute has TreesNamedBy choose the trees, walks each, and loads every visited
 * folder through FolderItems, whose names it tests; file data is not read. Problems go to the
 * error stream and set `faults`, but the search goes on, and the exit code sums up at the end.
 */
#include "restore/find_command.h"

#include "platform/local_time.h"
#include "restore/folder_items.h"
#include "restore/tree_walk.h"
#include "zip/wildcard.h"

namespace vb {

int FindCommand::Execute(ToolContext& context) {
  const std::string pattern = Operands()[0];
  const std::string what = Operands().size() > 1 ? Operands()[1] : "";
  std::vector<std::string> missing;
  std::vector<BackupLocation> trees = TreesNamedBy(what, context.jobs, missing);
  if (trees.empty() && missing.empty())
    return CannotStart(context, what.empty() ? "the settings hold no jobs" : "no job matches " + what);
  for (const std::string& name : missing) std::fprintf(context.err, "%s: the backup folder does not exist\n", name.c_str());
  const bool all = Has("--all");
  uint64_t found = 0;
  bool faults = !missing.empty();
  for (const BackupLocation& tree : trees) {
    WalkBackupTree(
        tree, all,
        [&](const WalkedFolder& at) {
          FolderItems items;
          std::string error;
          if (!items.Load(at.host, *at.folder, error)) {
            std::fprintf(context.err, "%s: %s\n", at.shown.c_str(), error.c_str());
            faults = true;
            return true;
          }
          // Without --all, a folder's directory list acts as a filter: an item the archive still
          // holds but the list no longer names is not shown. A folder without a list is shown
          // whole.
          const DirectoryListFile* list = (!all && at.folder->list) ? &*at.folder->list : nullptr;
          for (const FolderItem& item : items.Items()) {
            if (item.kind == ItemKind::kDirectory) continue;
            if (list && !list->files.count(item.name) && !list->directories.count(item.name)) continue;
            // The pattern may match the name within the folder, the path from the tree's root, or,
            // for a stored name with a '/' in it, the last part: "a.txt" finds the item
            // "sub/a.txt".
            if (!PathPatternMatches(pattern, item.name) && !PathPatternMatches(pattern, at.relative + item.name)) {
              const size_t slash = item.name.rfind('/');
              if (slash == std::string::npos || !PathPatternMatches(pattern, item.name.substr(slash + 1))) continue;
            }
            std::tm t = LocalTimeOf(item.modified);
            std::fprintf(context.out, "%04d-%02d-%02d %02d:%02d:%02d %12llu %s%s\n", t.tm_year + 1900, t.tm_mon + 1,
                         t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned long long>(item.size),
                         JoinShown(at.shown, item.name).c_str(), item.kind == ItemKind::kLink ? " (link)" : "");
            ++found;
          }
          return true;
        },
        [&](const std::string& shown) {
          std::fprintf(context.err, "%s: the folder cannot be listed\n", shown.c_str());
          faults = true;
        });
  }
  // A search without a hit returns kToolFaultFound too, as does one with hits where a tree was
  // missing or a folder could not be read.
  return found && !faults ? kToolSound : kToolFaultFound;
}

}  // namespace vb
