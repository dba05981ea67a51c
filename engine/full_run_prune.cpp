/*
 * Clears the destination of what the record does not hold, after a full run. It descends from the
 * root's handle through recorded directories only, working on open handles and single names, while
 * the relative path is carried along for record lookups and log lines. A failure is logged, marks
 * the run and turns the result false, but the remaining siblings are still handled.
 */
#include "engine/full_run_prune.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/run_context.h"
#include "engine/run_log_text.h"
#include "platform/test_seams.h"

namespace vb {
namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

void NotRemoved(RunContext& run, const DestinationRoot& root, const std::string& relative,
                const std::string& reason) {
  run.AddLogLine(NotRemovedLine(root.DosPathOf(relative), reason));
  run.m_bErrorsFound = true;
}

bool PruneBelow(RunContext& run, const DestinationRoot& root, const FullRunRecord& record,
                int dirFd, const std::string& dir) {
  const FullRunRecord::Dir* here = record.Find(dir);
  // Checked before listing, so a directory kept whole is not even read.
  if (here && here->keepWhole) return true;
  std::vector<std::string> names;
  if (!ListNamesAt(dirFd, names)) {
    NotRemoved(run, root, dir, std::strerror(errno ? errno : EIO));
    return false;
  }
  bool all = true;
  for (const std::string& name : names) {
    const std::string path = Join(dir, name);
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    const bool isDirectory = S_ISDIR(st.st_mode);
    // Only a recorded directory is entered; one without a record goes as a whole below, even when
    // keepFiles is set here.
    if (here && isDirectory && record.Find(path)) {
      int sub = OpenDirectoryBelow(dirFd, name, root.mount());
      if (sub < 0) {
        NotRemoved(run, root, path,
                   errno == EXDEV ? "the directory lies on another filesystem" : std::strerror(errno));
        all = false;
        continue;
      }
      // &= evaluates its right side even when all is already false; a short-circuiting && would
      // stop pruning after the first failure.
      all &= PruneBelow(run, root, record, sub, path);
      close(sub);
      continue;
    }
    // Recursion needs a record, so here can be null only for the root, and then nothing is kept.
    if (here && (here->kept.count(name) || (!isDirectory && here->keepFiles))) continue;
    PassTestPoint("remove");
    all &= RemoveEntryBelow(dirFd, name, root.mount(),
                            [&](const std::string& inner, const std::string& why) {
                              NotRemoved(run, root, Join(dir, inner), why);
                            });
  }
  return all;
}

}  // namespace

bool PruneDestination(RunContext& run, const DestinationRoot& root, const FullRunRecord& record) {
  int fd = root.OpenBelow("");
  if (fd < 0) {
    NotRemoved(run, root, "", std::strerror(errno ? errno : EIO));
    return false;
  }
  bool all = PruneBelow(run, root, record, fd, "");
  close(fd);
  return all;
}

}  // namespace vb
