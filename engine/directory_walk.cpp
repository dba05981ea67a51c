#include "engine/directory_walk.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

#include "engine/destination_upkeep.h"
#include "engine/directory_filter.h"
#include "engine/directory_list.h"
#include "engine/run_log_text.h"
#include "engine/zip_command.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/name_encoding.h"
#include "platform/run_fs.h"
#include "platform/unicode_case.h"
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

bool CanRead(const std::string& name) {
  int fd = OpenRegularForReading(name);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Names in the log each regular file of the source directory that the engine would take but
// cannot open for reading. A name that a DOS path cannot carry was named for that already, and
// its DOS path would lead to another file.
void NameUnreadableFiles(RunContext& run, const std::string& source) {
  std::vector<WalkEntry> entries;
  if (!ListWalkDirectory(source, entries)) return;
  for (const WalkEntry& e : entries) {
    if (!e.isRegular || !DosPathCarries(e.name)) continue;
    std::string path = JoinDosPath(source, e.name);
    if ((e.name[0] != '.' || run.m_pZipPage->m_bHiddenSystem) && !CanRead(path))
      run.AddLogLine(NotBackedUpLine(path, ZipResultText(kZipFileUnreadable)));
  }
}

void NameUncarriable(RunContext& run, const std::string& source, const std::string& name) {
  run.AddLogLine(NotBackedUpLine(JoinDosPath(source, name), "the name cannot be carried by a DOS path"));
  run.m_bErrorsFound = true;
}

// What identifies the present version of a file, if there is one.
std::optional<std::pair<ino_t, int64_t>> VersionOf(const std::string& name) {
  FileStatus st;
  if (!GetFileStatus(name, st)) return std::nullopt;
  return std::make_pair(st.inode, st.modified * 1000000000 + st.modifiedNs);
}

// A full run keeps the whole old backup of a directory that it could not list.
void KeepWholeInFullRun(RunContext& run, const std::string& dest) {
  if (!run.m_bFullBackup || !run.m_pDestRoot) return;
  if (std::optional<std::string> rel = run.m_pDestRoot->RelativeOf(dest))
    run.m_fullRunRecord.KeepWhole(*rel);
}

// One engine run for the directory, with what the backup run asks beyond the command line.
int RunEngine(RunContext& run, const std::string& line, const std::string& inclusions,
              ZipRunRequest& request) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  request.cutShort = &run.m_bCutShort;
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

uint32_t MarkerFileSize(const std::string& dosPath) {
  int fd = OpenRegularForReading(dosPath);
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

  std::vector<WalkEntry>& entries = run.m_dirListEntries;
  if (!ListWalkDirectory(source, entries)) {
    // Neither the directory nor anything below it is backed up: the run must not end as if
    // it had been.
    run.AddLogLine(NotBackedUpLine(source, "the directory cannot be listed"));
    run.m_bErrorsFound = true;
    KeepWholeInFullRun(run, dest);
    return kScanSkip;
  }

  bool back = true, descend = true;
  if (const WalkEntry* hlt = FindControlFile(entries, "$backup.hlt")) {
    if (MarkerFileSize(JoinDosPath(source, hlt->name)) > 0)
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
      // The engine passes over a file whose name a DOS path cannot carry: say so here.
      if (e.isRegular && visible && !DosPathCarries(e.name)) NameUncarriable(run, source, e.name);
      if (descend && e.isDirectory && visible && !IsExcludedDirectory(e.name, *run.m_pExcludeDirs)) {
        // A link to a directory and a mount point are listed, never entered; a name that a
        // DOS path cannot carry never reaches the engine's command line.
        if (!DosPathCarries(e.name)) {
          NameUncarriable(run, source, e.name);
        } else if (!e.isSymlink && !e.otherFilesystem) {
          run.m_dirStack.Push({dest, source, e.name, false, false});
        }
      }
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
    if (err != kErrorSuccess) return err;
  }
  return kErrorSuccess;
}

int BackupDirectory(RunContext& run, const DirectoryRecord& record) {
  const std::string source = SourcePathOf(record);
  if (!SetCurrentDirectory(source)) {
    run.ReportFatalError("Change Dir: " + source);
    run.m_bErrorsFound = true;
    return kBackupFatal;
  }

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
  int err = CreateDirectoryPath(dest);
  if (err == kErrorDiskFull) return kBackupDiskFull;
  if (err != kErrorSuccess && err != kErrorAlreadyExists) {
    run.ReportFatalError("Cannot create directory : " + dest);
    if (std::string reason = DriveNotReadyLine(dest); !reason.empty()) run.AddLogLine(reason);
    run.m_bErrorsFound = true;
    return kBackupFatal;
  }

  // The destination directory as the job's root handle reaches it: temporary files of a killed
  // run go, and an archive that is no archive any more is set aside. In a full run the walk
  // notes what it makes here, and the rest goes once the job was walked.
  DestinationPlace place(run, dest);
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
  const auto before = VersionOf(target);
  const bool created = !before || run.m_bFullBackup || setAside;

  ZipRunRequest request;
  request.afresh = run.m_bFullBackup;
  int rc = RunEngine(run, line, inclusions, request);
  if (rc != kZipOk && request.oldArchiveUnreadable && place.fd() >= 0) {
    // Damaged (cut short, overwritten): it would block the directory until the next full run.
    if (!SetArchiveAside(run, place.fd(), place.mount(), target, source)) {
      keepOld();
      return kBackupDone;
    }
    request = ZipRunRequest();
    request.afresh = true;
    rc = RunEngine(run, line, inclusions, request);
  }

  if (rc == kZipWriteFailure) {
    keepOld();
    return kBackupDiskFull;
  }
  if (rc == kZipFileUnreadable) {
    // The engine leaves out a file it cannot read and still writes the rest; name each such
    // file. When nothing was written (a list file that cannot be opened), the directory failed.
    run.m_bErrorsFound = true;
    NameUnreadableFiles(run, source);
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
    // directory list of the previous try may have been cut short: it is written again.
    if (run.m_lastFullDest != dest) return kBackupDone;
  }
  if (rc != kZipNothingToDo)
    run.AddReportLine((copyOnly ? "Copyed: " : created ? "Created: " : "Updated: ") + target);
  if (made) {
    if (!copyOnly && rc != kZipNothingToDo) made->Keep(*place.relative(), "$backup.zip");
    for (const std::string& name : request.copiedNames)
      made->Keep(*place.relative(), name.substr(0, name.find('/')));
  }
  if (!run.m_bCreateDirList) return kBackupDone;
  // The sizes and times are read only now: most directories of an incremental run have nothing
  // to do and never need them.
  FillSizesAndTimes(source, run.m_dirListEntries);
  run.m_dirListBuffer.clear();
  for (const WalkEntry& e : run.m_dirListEntries)
    AppendDirListEntry(run.m_dirListBuffer, e.name, e.isDirectory, e.size, e.creationTime);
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
