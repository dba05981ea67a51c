/*
 * Builds one-line texts from a path and a reason. The two drive checks return the reason itself,
 * or an empty string when they find nothing to report, and the check for a source runs the general
 * one first.
 */
#include "engine/run_log_text.h"

#include <sys/stat.h>

#include <optional>

#include "platform/drive_table.h"
#include "platform/name_encoding.h"

namespace vb {

std::string NotBackedUpLine(const std::string& path, const std::string& why) {
  return "Not backed up: " + ShownName(path) + " : " + why;
}

std::string NotRemovedLine(const std::string& path, const std::string& why) {
  return "Not removed: " + WithControlsShown(path) + " : " + why;
}

std::string DriveNotReadyLine(const std::string& dosPath) {
  // A path that does not start with a letter and a colon names no drive to blame, so there is no
  // reason to give.
  if (dosPath.size() < 2 || dosPath[1] != ':') return "";
  const std::string drive = dosPath.substr(0, 2);
  std::optional<Drive> d = FindDrive(dosPath[0]);
  if (!d) return "Drive " + drive + " is not in the drive table (VELTBACK_DRIVES or [Drives])";
  if (!d->ready) return "Drive " + drive + " is not ready: nothing is mounted at " + d->root;
  struct stat st;
  // stat follows links, so a root that is a link to a directory passes.
  if (stat(d->root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "Drive " + drive + " is not ready: its folder " + d->root + " does not exist";
  return "";
}

std::string SourceNotReadyLine(const std::string& dosPath) {
  if (std::string reason = DriveNotReadyLine(dosPath); !reason.empty()) return reason;
  // An empty path also gets here; its index 0 reads the string's terminating null, which is
  // allowed.
  std::optional<Drive> d = FindDrive(dosPath[0]);
  if (d && !d->ownMedium)
    return "Drive " + dosPath.substr(0, 2) + " is not ready: the medium at " + d->root +
           " is not the one this drive's backups come from";
  return "";
}

}  // namespace vb
