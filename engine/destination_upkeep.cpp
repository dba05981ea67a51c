/*
 * Opens a destination directory as one descriptor and clears what stands in a backup's way there.
 * DestinationPlace gets the descriptor through the job's root, or by path when the run has none,
 * and closes it at its end. The helpers look up, remove and rename names relative to that
 * descriptor, so a path swapped meanwhile does not redirect them. An entry of the wrong kind that
 * cannot be removed, or an archive that cannot be renamed, is logged and sets m_bErrorsFound.
 */
#include "engine/destination_upkeep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/run_context.h"
#include "engine/run_log_text.h"
#include "platform/dir_entries.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"

namespace vb {
namespace {

constexpr const char* kArchive = "$backup.zip";
constexpr const char* kSetAside = "$backup.bad";

// An empty range is no number, which is what turns down "x.~vb.1".
bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

DestinationPlace::DestinationPlace(const RunContext& run, const std::string& dosDir) {
  if (const DestinationRoot* root = run.m_pDestRoot) {
    // A directory outside the root leaves fd_ at -1; it is not tried again by its path.
    relative_ = root->RelativeOf(dosDir);
    if (relative_) {
      fd_ = root->OpenBelow(*relative_);
      mount_ = root->mount();
    }
    return;
  }
  std::optional<std::string> host = HostPathOf(dosDir);
  if (!host) return;
  fd_ = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Removals and renames are handed mount_, so a descriptor whose mount cannot be told is given
  // up.
  if (fd_ >= 0 && !MountIdentityOf(fd_, mount_)) {
    close(fd_);
    fd_ = -1;
  }
}

DestinationPlace::DestinationPlace(const DestinationRoot& root, std::string relative, int opened)
    : fd_(opened), mount_(root.mount()), relative_(std::move(relative)) {}

bool DestinationPlace::PathLeadsHere(const std::string& dosDir) const { return NameLeadsTo(dosDir, fd_); }

DestinationPlace::~DestinationPlace() {
  if (fd_ >= 0) close(fd_);
}

bool IsLeftoverTempName(const std::string& name) {
  if (name.size() > 3 && name[0] == '_' && name[1] == 'Z' && name[2] >= 'a' && name[2] <= 'z' &&
      AllDigits(name, 3, name.size()))
    return true;
  // The last mark decides: in "a.txt.~vb812.3" it is at 5, the first digits run from 9 up to the
  // dot at 12, and "3" ends the name. A mark at 0 has no file name before it.
  size_t mark = name.rfind(".~vb");
  if (mark == std::string::npos || mark == 0) return false;
  size_t dot = name.find('.', mark + 4);
  return dot != std::string::npos && AllDigits(name, mark + 4, dot) &&
         AllDigits(name, dot + 1, name.size());
}

void RemoveChangedKinds(RunContext& run, const DestinationPlace& place, const std::string& dosDir,
                        const std::vector<WalkEntry>& entries) {
  if (place.fd() < 0) return;
  for (const WalkEntry& e : entries) {
    // A link to a folder and a folder of another filesystem are neither walked nor copied.
    const bool wantsFolder = e.isDirectory && !e.isSymlink && !e.otherFilesystem;
    const bool wantsCopy = e.isRegular && !e.isDirectory;
    if (!wantsFolder && !wantsCopy) continue;
    const std::string name = HostNameOf(e.name);
    struct stat st;
    if (fstatat(place.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only a mismatch gets past: a file or link where a folder is due, or a folder where a copy is
    // due.
    if (wantsFolder == S_ISDIR(st.st_mode)) continue;
    if (wantsCopy && !S_ISDIR(st.st_mode)) continue;  // a copy takes the place of any other file
    RemoveEntryBelow(place.fd(), name, place.mount(), [&](const std::string& path, const std::string& why) {
      std::string shown = HostNameOf(dosDir);
      if (shown.empty() || shown.back() != '\\') shown += '\\';
      for (char c : path) shown += c == '/' ? '\\' : c;
      run.AddLogLine(NotRemovedLine(shown, why));
      run.m_bErrorsFound = true;
    });
  }
}

void RemoveLeftoverTempFiles(int dirFd) {
  // The names are gathered before the first unlink, so the listing does not run over a directory
  // that is changing under it.
  std::vector<std::string> names;
  if (!ForEachDirectoryEntry(dirFd, [&](const char* name, unsigned char) { names.push_back(name); },
                             ListThrough::kThisDescriptor))
    return;
  for (const std::string& name : names) {
    if (!IsLeftoverTempName(name)) continue;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirFd, name.c_str(), 0);
  }
}

bool ArchivePlaceTaken(int dirFd) {
  struct stat st;
  return fstatat(dirFd, kArchive, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode);
}

bool SetArchiveAside(RunContext& run, int dirFd, const MountIdentity& mount,
                     const std::string& dosArchive, const std::string& source) {
  // The cut is by length, so dosArchive has to end in the archive's name: "D:\BAK_C\$backup.zip"
  // gives "D:\BAK_C\$backup.bad".
  std::string bad = dosArchive.substr(0, dosArchive.size() - std::strlen(kArchive)) + kSetAside;
  if (int err = RenameReplacingAt(dirFd, kArchive, kSetAside, mount)) {
    run.AddLogLine(NotBackedUpLine(source, "the damaged archive " + dosArchive +
                                               " cannot be set aside: " + std::strerror(err)));
    run.m_bErrorsFound = true;
    return false;
  }
  run.AddLogLine("Damaged archive set aside: " + WithControlsShown(dosArchive) + " is now " +
                 WithControlsShown(bad) + "; a new one is made from the source");
  return true;
}

}  // namespace vb
