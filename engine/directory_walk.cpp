#include "engine/directory_walk.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "engine/destination_upkeep.h"
#include "engine/directory_filter.h"
#include "engine/directory_list.h"
#include "engine/run_log_text.h"
#include "engine/zip_command.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/run_fs.h"
#include "platform/test_seams.h"
#include "platform/unicode_case.h"
#include "zip/name_collection.h"
#include "zip/stored_names.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

constexpr int kZipOk = 0;
constexpr int kZipNothingToDo = 12;
constexpr int kZipWriteFailure = 14;
constexpr int kZipFileUnreadable = 18;

// The entry of a control file: its exact name first, else the first case-blind match.
const WalkEntry* FindControlFile(const std::vector<WalkEntry>& entries, const char* name) {
  const WalkEntry* blind = nullptr;
  for (const WalkEntry& e : entries) {
    if (e.name.empty() || e.name[0] != '$') continue;
    if (e.name == name) return &e;
    if (!blind && SameNameIgnoringCase(e.name, name)) blind = &e;
  }
  return blind;
}

bool IsControlName(const std::string& name, const char* control) {
  return !name.empty() && name[0] == '$' && SameNameIgnoringCase(name, control);
}

// The name is a carried one, as the listing gives it.
bool CanRead(int dir, const std::string& name) {
  int fd = OpenRegularForReadingAt(dir, HostNameOf(name));
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Names in the log each regular file of the source directory that the engine would take but
// cannot open for reading: of the walk's listing, which is the one the engine collected from.
void NameUnreadableFiles(RunContext& run, const DirectoryRecord& record, const std::string& source) {
  for (const WalkEntry& e : run.m_dirListEntries) {
    if (!e.isRegular) continue;
    if ((e.name[0] != '.' || run.m_pZipPage->m_bHiddenSystem) && !CanRead(record.handle->fd(), e.name))
      run.AddLogLine(NotBackedUpLine(JoinDosPath(source, e.name), ZipResultText(kZipFileUnreadable)));
  }
}

// The engine leaves out, without a word, each name of "$backup.inc" that would lead outside the
// directory (an absolute name, a '..' component, a link to a directory on the way): each is
// named here, and the run ends with errors found.
void NameStrayListedNames(RunContext& run, const std::string& source) {
  const std::string list = JoinDosPath(source, "$backup.inc");
  ReadListFile("$backup.inc", [&](const std::string& line) {
    if (line.empty()) return;
    const char* why = !IsSafeListedName(line)       ? "the name in %s leaves the directory"
                      : !PassesNoDirectoryLink(line) ? "the name in %s passes through a link"
                                                     : nullptr;
    if (!why) return;
    std::string text = why;
    text.replace(text.find("%s"), 2, list);
    run.AddLogLine(NotBackedUpLine(line, text));
    run.m_bErrorsFound = true;
  });
}

// What identifies the present version of a file, if there is one.
std::optional<std::pair<ino_t, int64_t>> VersionOf(const std::string& name) {
  FileStatus st;
  if (!GetFileStatus(name, st)) return std::nullopt;
  return std::make_pair(st.inode, st.modified * 1000000000 + st.modifiedNs);
}

// The present versions of the copies that copy-only mode may write into dest, one for each
// regular file of the source directory: whether anything was copied shows as a change.
std::vector<std::optional<std::pair<ino_t, int64_t>>> CopyVersions(const std::vector<WalkEntry>& entries,
                                                                   const std::string& dest) {
  std::vector<std::optional<std::pair<ino_t, int64_t>>> versions;
  for (const WalkEntry& e : entries)
    if (e.isRegular) versions.push_back(VersionOf(JoinDosPath(dest, e.name)));
  return versions;
}

// A full run keeps the whole old backup of a directory that it could not list.
void KeepWholeInFullRun(RunContext& run, const std::string& dest) {
  if (!run.m_bFullBackup || !run.m_pDestRoot) return;
  if (std::optional<std::string> rel = run.m_pDestRoot->RelativeOf(dest))
    run.m_fullRunRecord.KeepWhole(*rel);
}

// The walk's listing of a directory in the form the engine collects from: the engine takes it
// in place of reading the directory once more.
std::shared_ptr<const std::vector<FindData>> EngineListingOf(const std::vector<WalkEntry>& entries) {
  auto listing = std::make_shared<std::vector<FindData>>();
  listing->reserve(entries.size());
  for (const WalkEntry& e : entries) listing->push_back(NamesOnlyFindData(e.name));
  return listing;
}

// One engine run for the directory, with what the backup run asks beyond the command line.
int RunEngine(RunContext& run, const std::string& line, const std::string& inclusions,
              const std::shared_ptr<const std::vector<FindData>>& listing, ZipRunRequest& request) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  request.cutShort = &run.m_bCutShort;
  request.listing = listing;
  // Every directory of a walk lies on its root's filesystem.
  request.nameLimit = run.m_walkRoot.nameLimit;
  return ZipRun(buffer.data(), run.m_pExcludeFiles->c_str(), inclusions.c_str(), &request);
}

// The destination's path no longer leads below the root that the job checked: the job ends.
int DestinationSwapped(RunContext& run, const std::string& source, const std::string& dest) {
  run.AddLogLine(NotBackedUpLine(source, "the destination " + dest +
                                             " no longer leads below the directory the run checked"));
  run.m_bErrorsFound = true;
  return kBackupFatal;
}

}  // namespace

uint32_t MarkerFileSize(int dir, const std::string& name) {
  int fd = OpenRegularForReadingAt(dir, name);
  if (fd < 0) return 0;
  off_t size = lseek(fd, 0, SEEK_END);
  close(fd);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

int ScanDirectory(RunContext& run, DirectoryRecord& record) {
  record.hasIncludeList = false;
  record.hasExcludeList = false;
  const std::string source =
      record.dirName.empty() ? record.sourceParent : record.sourceParent + "\\" + record.dirName;
  if (IsExcludedDirectory(record.dirName, *run.m_pExcludeDirs)) return kScanSkip;
  const std::string dest = DestinationOf(record);
  run.SetCurrentPath(source);

  // A subdirectory is opened below its parent's handle, never through a link and never on
  // another mount than the drive root's: what was listed as a directory and has since been
  // swapped for a link or a mount is not walked into.
  record.handle.reset();
  DirHandle opened = record.parent ? OpenWalkSubdirectory(record.parent->fd(), HostNameOf(record.dirName), run.m_walkRoot)
                                   : OpenWalkRoot(source, run.m_walkRoot);
  if (!opened.valid()) {
    const bool swapped = record.parent && (errno == ELOOP || errno == ENOTDIR || errno == EXDEV);
    run.AddLogLine(NotBackedUpLine(source, swapped ? "the directory was replaced while the walk ran"
                                                   : "the directory cannot be listed"));
    run.m_bErrorsFound = true;
    return kScanSkip;
  }
  record.handle = std::make_shared<const DirHandle>(std::move(opened));
  const int dir = record.handle->fd();

  std::vector<WalkEntry>& entries = run.m_dirListEntries;
  if (!ListWalkDirectory(dir, run.m_walkRoot, entries)) {
    // Neither the directory nor anything below it is backed up: the run must not end as if
    // it had been.
    run.AddLogLine(NotBackedUpLine(source, "the directory cannot be listed"));
    run.m_bErrorsFound = true;
    KeepWholeInFullRun(run, dest);
    return kScanSkip;
  }
  RunAfterListingHook(source);
  ++run.m_tally.directories;

  bool back = true, descend = true;
  if (const WalkEntry* hlt = FindControlFile(entries, "$backup.hlt")) {
    if (MarkerFileSize(dir, HostNameOf(hlt->name)) > 0)
      descend = false;
    else
      back = false;
  }
  if (FindControlFile(entries, "$backup.skp")) back = descend = false;

  const bool walkHidden = run.m_pZipPage->m_bHiddenSystem;
  for (const WalkEntry& e : entries) {
    if (back) {
      if (IsControlName(e.name, "$backup.inc")) record.hasIncludeList = true;
      if (IsControlName(e.name, "$backup.exc")) record.hasExcludeList = true;
      const bool visible = e.name[0] != '.' || walkHidden;
      if (e.isRegular && visible) ++run.m_tally.files;
      // A link to a directory and a mount point are listed, never entered. The name is carried
      // (a ':' or '\\' in it is a private-use character), so it is one component of the path.
      if (descend && e.isDirectory && visible && !IsExcludedDirectory(e.name, *run.m_pExcludeDirs) &&
          !e.isSymlink && !e.otherFilesystem)
        run.m_dirStack.Push({dest, source, e.name, false, false, record.handle, nullptr});
    }
  }
  return back ? kScanBackUp : kScanSkip;
}

int CreateDirectoryPath(const std::string& dosPath) {
  FileStatus whole;
  if (GetFileStatus(dosPath, whole, false)) return kErrorSuccess;  // the usual case: all there
  for (size_t end = 0; end <= dosPath.size(); ++end) {
    if (end < dosPath.size() && dosPath[end] != '\\') continue;
    std::string prefix = dosPath.substr(0, end);
    if (prefix.size() <= 1 || prefix.back() == ':' || prefix.back() == '\\') continue;
    FileStatus st;
    if (GetFileStatus(prefix, st, false)) continue;
    int err = CreateOneDirectory(prefix);
    // Made meanwhile (by a directory backed up at the same time): present, as if it had been.
    if (err == kErrorAlreadyExists) continue;
    if (err != kErrorSuccess) return err;
  }
  return kErrorSuccess;
}

int BackupDirectory(RunContext& run, const DirectoryRecord& record) {
  const std::string source = SourcePathOf(record);
  if (!record.handle) {
    run.ReportFatalError("Change Dir: " + source);
    run.m_bErrorsFound = true;
    return kBackupFatal;
  }
  // The engine takes its names below the directory's handle: a path longer than the system's
  // limit is backed up like any other, and nothing renamed above it moves the run elsewhere.
  SetCurrentDirectoryHandle(record.handle, source);

  const bool noIncludeFiles = run.m_pIncludeFiles->empty();
  const std::string inclusions = noIncludeFiles ? "$backup.*;" : *run.m_pIncludeFiles;
  const std::string fileArg = !noIncludeFiles         ? "$backup.*"
                              : record.hasIncludeList ? "@$backup.inc"
                                                      : "*.*";
  const std::string exclusionArg = record.hasExcludeList ? "-x@$backup.exc" : "";
  const bool copyOnly = run.m_pZipPage->m_bCopyOnly;
  const std::string dest = DestinationOf(record);
  const std::string target = copyOnly ? JoinDosPath(dest, "") : JoinDosPath(dest, "$backup.zip");

  // Directories are made and the engine writes by path: once the root's path leads somewhere
  // else than the root the job checked, nothing more of the job is written.
  if (run.m_pDestRoot && !run.m_pDestRoot->PathLeadsHere()) return DestinationSwapped(run, source, dest);
  // Below a resolved root the levels are made from its handle: a level swapped for a link in
  // the meantime never gets a folder made where the link points.
  int err = kErrorSuccess;
  const std::optional<std::string> relative = run.m_pDestRoot ? run.m_pDestRoot->RelativeOf(dest) : std::nullopt;
  int reached = -1;  // the directory as the levels made lead to it, kept for what follows
  if (relative) {
    if (int e = run.m_pDestRoot->MakeBelow(*relative, &reached)) err = Win32ErrorOf(e);
  } else {
    err = CreateDirectoryPath(dest);
  }
  if (err != kErrorSuccess && reached >= 0) close(reached);
  if (err == kErrorDiskFull) return kBackupDiskFull;
  if (err != kErrorSuccess && err != kErrorAlreadyExists) {
    run.ReportFatalError("Cannot create directory : " + dest, DriveNotReadyLine(dest));
    run.m_bErrorsFound = true;
    return kBackupFatal;
  }

  // The destination directory as the job's root handle reaches it: temporary files of a killed
  // run go, and an archive that is no archive any more is set aside. In a full run the walk
  // notes what it makes here, and the rest goes once the job was walked.
  DestinationPlace place = relative ? DestinationPlace(*run.m_pDestRoot, *relative, reached) : DestinationPlace(run, dest);
  if (run.m_pDestRoot && place.fd() < 0) {
    // A level below the root is a link (or another filesystem's mount): the engine, which
    // writes by path, would write wherever it leads.
    run.AddLogLine(NotBackedUpLine(source, "the destination " + dest +
                                               " is a link or lies on another filesystem"));
    run.m_bErrorsFound = true;
    return kBackupDone;
  }
  if (run.m_pDestRoot && !place.PathLeadsHere(dest)) return DestinationSwapped(run, source, dest);
  if (place.fd() >= 0) RemoveLeftoverTempFiles(place.fd());
  if (copyOnly) RemoveChangedKinds(run, place, dest, run.m_dirListEntries);
  FullRunRecord* made = run.m_bFullBackup && place.relative() ? &run.m_fullRunRecord : nullptr;
  if (made) made->Walked(*place.relative());
  auto keepOld = [&] {
    if (made) made->KeepFiles(*place.relative());
  };
  bool setAside = false;
  if (!copyOnly && place.fd() >= 0 && ArchivePlaceTaken(place.fd())) {
    if (!SetArchiveAside(run, place.fd(), place.mount(), target, source)) {
      keepOld();
      return kBackupDone;
    }
    setAside = true;
  }

  // Freshen only replaces what is already there, and a full run makes every archive afresh:
  // the full run adds, so that it leaves a backup and not an empty tree.
  ZipPageSettings zip = *run.m_pZipPage;
  if (run.m_bFullBackup) zip.m_bUpdate = true;
  std::string line = BuildZipCommandLine(zip, run.m_pFlags->g_bClearArchiveAttr, exclusionArg,
                                         target, fileArg);
  // An incremental run's engine reads the old archive and tells what version it found; a full
  // run's never reads it, and the target of copy-only mode is the directory.
  const bool engineTellsVersion = !run.m_bFullBackup && !copyOnly;
  auto before = engineTellsVersion ? std::nullopt : VersionOf(target);
  const auto copiesBefore = copyOnly ? CopyVersions(run.m_dirListEntries, dest)
                                     : std::vector<std::optional<std::pair<ino_t, int64_t>>>();

  if (noIncludeFiles && record.hasIncludeList) NameStrayListedNames(run, source);

  // The engine collects from the listing the scan made, so that the archive and the directory
  // list hold what one reading of the directory found.
  const auto listing = EngineListingOf(run.m_dirListEntries);
  ZipRunRequest request;
  request.afresh = run.m_bFullBackup;
  int rc = RunEngine(run, line, inclusions, listing, request);
  // A run that never came to look for the archive wrote nothing: the archive is as it was.
  if (engineTellsVersion) before = request.archiveLookedFor ? request.archiveVersion : VersionOf(target);
  const bool created = !before || run.m_bFullBackup || setAside;
  if (rc != kZipOk && request.oldArchiveUnreadable && place.fd() >= 0) {
    // Damaged (cut short, overwritten): it would block the directory until the next full run.
    if (!SetArchiveAside(run, place.fd(), place.mount(), target, source)) {
      keepOld();
      return kBackupDone;
    }
    request = ZipRunRequest();
    request.afresh = true;
    rc = RunEngine(run, line, inclusions, listing, request);
  }
  const ZipRunTally written = LastZipRunTally();

  // Only an archive that was put in place carries what it made afresh.
  const std::vector<DamagedEntry> damaged = TakeDamagedEntries();
  for (const DamagedEntry& d : rc == kZipOk || rc == kZipFileUnreadable ? damaged : std::vector<DamagedEntry>{}) {
    const std::string path = JoinDosPath(source, d.storedName);
    if (d.madeAfresh) {
      run.AddLogLine("Damaged in the old archive, compressed afresh: " + path);
    } else {
      run.AddLogLine("Damaged in the old archive, no unchanged file to make it afresh: " + path);
      run.m_bErrorsFound = true;
    }
  }
  if (rc == kZipWriteFailure) {
    keepOld();
    // Only a full medium is helped by the media prompts; a medium that fails otherwise (an I/O
    // error) is this directory's failure, named with its reason, and the run goes on.
    const int error = ZipLastWriteError();
    if (error == 0 || IsFullDiskError(error)) return kBackupDiskFull;
    run.AddLogLine(NotBackedUpLine(source, std::string(ZipResultText(rc)) + " (" + SystemErrorText(error) + ")"));
    run.m_bErrorsFound = true;
    return kBackupDone;
  }
  if (rc == kZipFileUnreadable) {
    // The engine leaves out a file it cannot read and still writes the rest; name each such
    // file. When no archive was written (a list file that cannot be opened), the directory
    // failed.
    run.m_bErrorsFound = true;
    NameUnreadableFiles(run, record, source);
    // Copy-only mode with nothing copied has nothing to report: its files are named.
    if (copyOnly && CopyVersions(run.m_dirListEntries, dest) == copiesBefore) {
      keepOld();
      return kBackupDone;
    }
    if (!copyOnly && VersionOf(target) == before) {
      run.AddLogLine(NotBackedUpLine(source, ZipResultText(rc)));
      keepOld();
      return kBackupDone;
    }
  } else if (rc != kZipOk) {
    if (rc != kZipNothingToDo) {
      run.AddLogLine(NotBackedUpLine(source, ZipResultText(rc)));
      run.m_bErrorsFound = true;
      keepOld();
      return kBackupDone;
    }
    // The archive is up to date. When this is the retry after a full destination, the
    // directory list of the previous try may have been cut short: it is written again; and so
    // it is when a file was deleted or a folder renamed, which the archive does not show.
    // Only an archive that stays is an unchanged one: a directory without files has none, and
    // a full run leaves none where it wrote nothing.
    if (!copyOnly && before && !run.m_bFullBackup && !setAside) ++run.m_tally.archivesUnchanged;
    if (run.m_lastFullDest != dest &&
        !(run.m_bCreateDirList &&
          DirectoryListNamesDiffer(JoinDosPath(dest, "$backup.dir"), run.m_dirListEntries)))
      return kBackupDone;
  }
  if (rc != kZipNothingToDo) {
    ++(copyOnly ? run.m_tally.foldersCopied
                : created ? run.m_tally.archivesCreated : run.m_tally.archivesUpdated);
    run.m_tally.filesBackedUp += written.files;
    run.m_tally.bytesBackedUp += written.bytes;
    run.AddReportLine((copyOnly ? "Copyed: " : created ? "Created: " : "Updated: ") + target);
  }
  if (made) {
    if (!copyOnly && rc != kZipNothingToDo) made->Keep(*place.relative(), "$backup.zip");
    for (const std::string& name : request.copiedNames)
      made->Keep(*place.relative(), name.substr(0, name.find('/')));
  }
  if (!run.m_bCreateDirList) return kBackupDone;
  // The sizes and times are read only now: most directories of an incremental run have nothing
  // to do and never need them.
  FillSizesAndTimes(record.handle->fd(), run.m_dirListEntries);
  run.m_dirListBuffer.clear();
  for (const WalkEntry& e : run.m_dirListEntries)
    AppendDirListEntry(run.m_dirListBuffer, HostNameOf(e.name), e.isDirectory, e.size, e.creationTime);
  err = WriteDirectoryList(JoinDosPath(dest, "$backup.dir"), run.m_dirListBuffer);
  const int listErrno = errno;
  if (err == kErrorDiskFull || err == kErrorHandleDiskFull) return kBackupDiskFull;
  if (err != kErrorSuccess) {
    run.AddLogLine(NotBackedUpLine(source, "the directory list " + JoinDosPath(dest, "$backup.dir") +
                                               " cannot be written: " + std::strerror(listErrno)));
    run.m_bErrorsFound = true;
  } else if (made) {
    made->Keep(*place.relative(), "$backup.dir");
  }
  return kBackupDone;
}

}  // namespace vb
