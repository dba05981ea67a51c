#include "engine/directory_walk.h"

#include <optional>
#include <unistd.h>
#include <vector>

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
    return kScanSkip;
  }
  ++run.m_tally.directories;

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
      if (e.isRegular && visible) ++run.m_tally.files;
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

  int err = CreateDirectoryPath(dest);
  if (err == kErrorDiskFull) return kBackupDiskFull;
  if (err != kErrorSuccess && err != kErrorAlreadyExists) {
    run.ReportFatalError("Cannot create directory : " + dest);
    if (std::string reason = DriveNotReadyLine(dest); !reason.empty()) run.AddLogLine(reason);
    run.m_bErrorsFound = true;
    return kBackupFatal;
  }

  // Freshen only replaces what is already there, and a full run has just emptied the
  // destination: the full run adds, so that it leaves a backup and not an empty tree.
  ZipPageSettings zip = *run.m_pZipPage;
  if (run.m_bFullBackup) zip.m_bUpdate = true;
  std::string line = BuildZipCommandLine(zip, run.m_pFlags->g_bClearArchiveAttr, exclusionArg,
                                         target, fileArg);
  const auto before = VersionOf(target);
  const bool created = !before;

  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  int rc = ZipRun(buffer.data(), run.m_pExcludeFiles->c_str(), inclusions.c_str());
  const ZipRunTally written = LastZipRunTally();

  if (rc == kZipWriteFailure) return kBackupDiskFull;
  if (rc == kZipFileUnreadable) {
    // The engine leaves out a file it cannot read and still writes the rest; name each such
    // file. When nothing was written (a list file that cannot be opened), the directory failed.
    run.m_bErrorsFound = true;
    NameUnreadableFiles(run, source);
    if (!copyOnly && VersionOf(target) == before) {
      run.AddLogLine(NotBackedUpLine(source, ZipResultText(rc)));
      return kBackupDone;
    }
  } else if (rc != kZipOk) {
    if (rc != kZipNothingToDo) {
      run.AddLogLine(NotBackedUpLine(source, ZipResultText(rc)));
      run.m_bErrorsFound = true;
      return kBackupDone;
    }
    // The archive is up to date. When this is the retry after a full destination, the
    // directory list of the previous try may have been cut short: it is written again.
    ++run.m_tally.archivesUnchanged;
    if (run.m_lastFullDest != dest) return kBackupDone;
  }
  if (rc != kZipNothingToDo) {
    ++(copyOnly ? run.m_tally.foldersCopied
                : created ? run.m_tally.archivesCreated : run.m_tally.archivesUpdated);
    run.m_tally.filesBackedUp += written.files;
    run.m_tally.bytesBackedUp += written.bytes;
    run.AddReportLine((copyOnly ? "Copyed: " : created ? "Created: " : "Updated: ") + target);
  }
  if (!run.m_bCreateDirList) return kBackupDone;
  // The sizes and times are read only now: most directories of an incremental run have nothing
  // to do and never need them.
  FillSizesAndTimes(source, run.m_dirListEntries);
  run.m_dirListBuffer.clear();
  for (const WalkEntry& e : run.m_dirListEntries)
    AppendDirListEntry(run.m_dirListBuffer, e.name, e.isDirectory, e.size, e.creationTime);
  err = WriteDirectoryList(JoinDosPath(dest, "$backup.dir"), run.m_dirListBuffer);
  if (err == kErrorDiskFull || err == kErrorHandleDiskFull) return kBackupDiskFull;
  return kBackupDone;
}

}  // namespace vb
