#pragma once
// What a run puts right in a destination directory before the engine runs there: temporary
// files that a killed run left behind, and an archive that is no archive any more.
#include <optional>
#include <string>
#include <vector>

#include "platform/run_fs.h"
#include "platform/tree_removal.h"

namespace vb {

class DestinationRoot;
class RunContext;

// The destination directory of one directory's backup, opened level by level from the job's
// root handle (by its path, never through a link at its end, when the root could not be
// resolved). fd() is -1 when it cannot be opened.
class DestinationPlace {
 public:
  DestinationPlace(const RunContext& run, const std::string& dosDir);
  // The directory `relative` to the job's root, its handle already reached from the root's
  // handle (DestinationRoot::MakeBelow) and taken over; -1 for one that could not be reached.
  DestinationPlace(const DestinationRoot& root, std::string relative, int opened);
  DestinationPlace(const DestinationPlace&) = delete;
  DestinationPlace& operator=(const DestinationPlace&) = delete;
  ~DestinationPlace();

  int fd() const { return fd_; }
  // Whether the directory's path (which the engine writes through) still leads to the
  // directory that the handle holds: false when a level was swapped for a link meanwhile.
  bool PathLeadsHere(const std::string& dosDir) const;
  const MountIdentity& mount() const { return mount_; }
  // The directory relative to the root; none without a root handle.
  const std::optional<std::string>& relative() const { return relative_; }

 private:
  int fd_ = -1;
  MountIdentity mount_;
  std::optional<std::string> relative_;
};

// Whether a name is one of the run's own temporary files: a temporary archive ("_Z", a
// letter, digits) or a partial copy or list ("name.~vb" digits "." digits).
bool IsLeftoverTempName(const std::string& name);

// Removes the regular files of the open destination directory that carry such names. The
// directory is listed through dirFd itself.
void RemoveLeftoverTempFiles(int dirFd);

// Sets the archive of the open destination directory aside as "$backup.bad" (replacing an
// older one) and says so in the log. dosArchive names it for the log. False when it could not
// be moved (logged as "Not backed up" for the source directory).
bool SetArchiveAside(RunContext& run, int dirFd, const MountIdentity& mount,
                     const std::string& dosArchive, const std::string& source);

// In copy-only mode a destination directory holds a copy for each file of its source directory
// and a directory for each subdirectory. Where the source now holds the other kind under a name
// (a file became a folder, a folder a file), what stands there is what the source no longer
// holds, and it would stop that copy or that folder's whole backup until a full run, which
// could not make it either: it is removed first, through the handle. What cannot be removed is
// logged as "Not removed: <path> : <reason>".
void RemoveChangedKinds(RunContext& run, const DestinationPlace& place, const std::string& dosDir,
                        const std::vector<WalkEntry>& entries);

// Whether something that is no regular file (a directory, a FIFO, a link) lies where the
// archive of the open destination directory should be.
bool ArchivePlaceTaken(int dirFd);

}  // namespace vb
