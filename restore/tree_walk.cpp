/*
 * Visits a backup tree depth first, each folder before its subfolders, building the host, shown,
 * relative and original paths level by level. A false from visit ends the whole walk, while a
 * folder that cannot be read is reported and its siblings still follow.
 */
#include "restore/tree_walk.h"

namespace vb {
namespace {

bool Walk(const WalkedFolder& at, bool everyFolder, const std::function<bool(const WalkedFolder&)>& visit,
          const std::function<void(const std::string&)>& unlisted) {
  BackupFolder folder;
  if (!ReadBackupFolder(at.host, folder)) {
    unlisted(at.shown);
    return true;
  }
  WalkedFolder here = at;
  // Points at a local of this call, so visit must copy what it wants to keep.
  here.folder = &folder;
  if (!visit(here)) return false;
  for (const std::string& sub : folder.subfolders) {
    if (!everyFolder && folder.list && !folder.list->directories.count(sub)) continue;
    WalkedFolder next;
    next.host = at.host + "/" + sub;
    next.shown = JoinShown(at.shown, sub);
    next.relative = at.relative + sub + "/";
    // The root is special: "/" gives "/sub", not "//sub".
    next.original = at.original.empty() ? "" : (at.original == "/" ? "" : at.original) + "/" + sub;
    if (!Walk(next, everyFolder, visit, unlisted)) return false;
  }
  return true;
}

}  // namespace

void WalkBackupTree(const BackupLocation& top, bool everyFolder,
                    const std::function<bool(const WalkedFolder&)>& visit,
                    const std::function<void(const std::string& shown)>& unlisted) {
  WalkedFolder at;
  at.host = top.host;
  at.shown = top.shown;
  at.original = top.original;
  Walk(at, everyFolder, visit, unlisted);
}

}  // namespace vb
