#include "zip/apply_action.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/copy_file.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "zip/archive_io.h"
#include "zip/compress_entry.h"
#include "zip/dos_time.h"
#include "zip/extra_fields.h"
#include "zip/name_collection.h"
#include "zip/headers.h"
#include "zip/run_control.h"
#include "zip/stored_names.h"
#include "zip/temp_archive.h"

namespace vb {
namespace {

bool HasEntriesOrPreamble(const RunState& run) { return !run.entries.empty() || run.preambleLength > 0; }

// The since date as seconds: files last changed before its local midnight are left alone.
bool BeforeSinceDate(const RunState& run, const FileTimeInfo& info) {
  return run.sinceDate != 0 && info.modified < SecondsOfDosTime(run.sinceDate);
}

// Whether a file is newer than its entry: by UTC seconds when the entry carries its time in UTC,
// so that a change of time zone or of daylight saving time never hides a change; else by the
// MS-DOS times.
bool FileIsNewer(const ZipEntry& e, uint32_t fileDosTime, const FileTimeInfo& info) {
  std::optional<int64_t> utc = TimestampOf(e.centralExtra);
  if (!utc) utc = TimestampOf(e.localExtra);
  if (utc) return info.modified > *utc;
  return e.dosDateTime < fileDosTime;
}

// The time of a collected file: from the status taken when it was collected, else asked now.
uint32_t CollectedFileTime(RunState& run, const std::string& name, const std::optional<FileStatus>& collected,
                           FileTimeInfo* info) {
  return collected ? DosTimeOfStatus(*collected, info) : FileDosTime(run, name, info);
}

// Selection of the old archive's entries by the files' times; returns how many count.
size_t SelectEntries(RunState& run) {
  size_t count = 0;
  for (ZipEntry& e : run.entries) {
    if (!e.selected) continue;
    if (run.options.action == ZipAction::Delete) {
      ++count;
      continue;
    }
    FileTimeInfo info;
    uint32_t t = CollectedFileTime(run, e.fileSystemName, e.collected, &info);
    bool current = t != 0 && !BeforeSinceDate(run, info);
    if (current && (run.options.action == ZipAction::Add || FileIsNewer(e, t, info))) {
      ++count;
    } else {
      e.selected = false;
      e.removeOnMove = current;
    }
  }
  return count;
}

void FilterFoundNames(RunState& run) {
  if (run.options.action == ZipAction::Delete || run.options.action == ZipAction::Freshen) {
    run.foundNames.clear();
    return;
  }
  for (auto it = run.foundNames.begin(); it != run.foundNames.end();) {
    FileTimeInfo info;
    uint32_t t = CollectedFileTime(run, it->fileSystemName, it->collected, &info);
    bool isArchive = !run.archiveOnStdout && CompareNamesNoCase(it->fileSystemName, run.archiveName) == 0;
    if (t == 0 || BeforeSinceDate(run, info) || isArchive) it = run.foundNames.erase(it);
    else ++it;
  }
}

// Makes sure the archive can be written where it lies before any work is done.
void ProbeArchive(RunState& run) {
  if (run.archiveOnStdout) return;
  const bool exists = HasEntriesOrPreamble(run);
  if (run.options.tempDirGiven && !exists) return;
  int fd = exists ? OpenForUpdate(run.archiveName) : CreateNewFile(run.archiveName, 0600);
  if (fd < 0) AbortRun(run, IsFullDiskError(errno) ? 14 : 15, run.archiveName);
  struct stat st;
  if (exists && fstat(fd, &st) == 0) run.oldArchiveMode = st.st_mode & 07777;
  close(fd);
  uint32_t attributes = GetFileAttributes(run.archiveName);
  if (attributes != kInvalidFileAttributes) {
    run.archiveAttributes = attributes;
    run.attributesRead = true;
  }
  if (!exists) RemoveFile(run.archiveName);
}

int CopyPass(RunState& run) {
  std::string prefix = run.archiveName.substr(0, run.archiveName.rfind('.'));
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  int result = 12;
  while (!run.foundNames.empty()) {
    const FoundName& found = run.foundNames.front();
    std::string destination = prefix + found.storedName;
    // Both are files: their UTC times are compared.
    FileTimeInfo source, existing;
    bool sourceThere = FileDosTime(run, found.fileSystemName, &source) != 0;
    bool destinationThere = FileDosTime(run, destination, &existing) != 0;
    if (sourceThere && (!destinationThere || source.modified > existing.modified)) {
      if (int error = CopyFile(found.fileSystemName, destination))
        AbortRun(run, IsFullDiskError(error) ? 14 : 15, destination);
      ++run.tally.files;
      run.tally.bytes += static_cast<uint64_t>(source.size > 0 ? source.size : 0);
      result = 0;
    } else {
      result = 12;
    }
    run.foundNames.pop_front();
  }
  FinishRun(run);
  return result;
}

// -c and -z: comments read from standard input.
void ReadComments(RunState& run) {
  char line[258];
  if (run.options.entryComments) {
    for (ZipEntry& e : run.entries) {
      if (!e.selected) continue;
      if (!std::fgets(line, sizeof line, stdin)) break;
      std::string text = line;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      e.comment = text.substr(0, 0xFFFF);
    }
  }
  if (run.options.archiveComment) {
    std::string comment;
    std::string text;
    int c;
    bool first = true;
    for (;;) {
      text.clear();
      while ((c = std::getchar()) != EOF && c != '\n') text += static_cast<char>(c);
      if (c == EOF && text.empty()) break;
      if (text == ".") break;
      if (!first) comment += "\r\n";
      comment += text;
      first = false;
      if (c == EOF) break;
    }
    run.archiveComment = comment.substr(0, 0xFFFF);
  }
}

int ArchivePass(RunState& run, bool grow) {
  run.outputOffset = 0;
  ArchiveFile* old = nullptr;
  std::unique_ptr<ArchiveFile> oldFile;
  if (run.archiveOnStdout) {
    run.tempArchiveName.assign(1, '-');
    run.output = std::make_unique<ArchiveOutput>(STDOUT_FILENO, 0, false, false);
  } else if (grow) {
    int fd = OpenForUpdate(run.archiveName);
    if (fd < 0) AbortRun(run, 13, run.archiveName);
    run.growInPlace = true;
    run.output = std::make_unique<ArchiveOutput>(fd, run.centralStart);
    run.outputOffset = run.centralStart;
  } else {
    if (HasEntriesOrPreamble(run)) {
      run.oldArchiveFd = OpenRegularForReading(run.archiveName);
      if (run.oldArchiveFd < 0) AbortRun(run, 13, run.archiveName);
      oldFile = std::make_unique<ArchiveFile>(run.oldArchiveFd);
      old = oldFile.get();
    }
    CreateTempArchive(run);
    if (run.preambleLength) {
      old->Seek(0);
      if (int r = CopyBytes(*old, *run.output, run.preambleLength)) AbortRun(run, r, "preamble");
      run.outputOffset = run.preambleLength;
    }
  }
  ArchiveOutput& out = *run.output;

  for (auto it = run.entries.begin(); it != run.entries.end();) {
    ZipEntry& e = *it;
    if (e.selected && run.options.action == ZipAction::Delete) {
      it = run.entries.erase(it);
      continue;
    }
    if (e.selected) {
      int r = CompressEntry(run, e, out);
      if (r == 18) {
        run.unreadableFile = true;
        ReportWarning("zip warning : could not open for reading: ", e.fileSystemName);
        ReportWarning("will just copy entry over: ", e.storedName);
        if (int c = CopyEntry(run, e, *old, out)) AbortRun(run, c, e.storedName);
        e.selected = false;
      } else if (r != 0) {
        AbortRun(run, r, e.fileSystemName);
      }
    } else if (!grow) {
      if (int c = CopyEntry(run, e, *old, out)) AbortRun(run, c, e.storedName);
    }
    ++it;
  }

  while (!run.foundNames.empty()) {
    const FoundName& found = run.foundNames.front();
    ZipEntry e;
    e.fileSystemName = found.fileSystemName;
    e.storedName = found.storedName;
    e.selected = true;
    e.dosStyle = found.dosStyle;
    int r = CompressEntry(run, e, out);
    if (r == 0) {
      run.entries.push_back(std::move(e));
    } else if (r == 18) {
      run.unreadableFile = true;
      ReportWarning("zip warning : could not open for reading: ", e.fileSystemName);
    } else {
      AbortRun(run, r, e.fileSystemName);
    }
    run.foundNames.pop_front();
  }

  ReadComments(run);

  const uint64_t centralStart = run.outputOffset;
  for (const ZipEntry& e : run.entries) {
    if (int r = WriteCentralHeader(e, out)) AbortRun(run, r, e.storedName);
    run.outputOffset += CentralHeaderLength(e);
  }
  if (run.entries.empty()) ReportWarning("zip file empty", "");
  if (int r = WriteEndRecord(run.entries.size(), run.outputOffset - centralStart, centralStart, run.archiveComment, out))
    AbortRun(run, r, "end record");

  // Flushed to disk before it takes the old archive's place, so a crash leaves one whole archive.
  if (!run.archiveOnStdout && !grow && run.oldArchiveMode) fchmod(out.Fd(), run.oldArchiveMode);
  bool written = out.FlushToDisk();
  if (!out.Close() || !written) AbortRun(run, grow ? 14 : WriteFailureCode(out), "closing the archive");
  if (run.oldArchiveFd >= 0) {
    close(run.oldArchiveFd);
    run.oldArchiveFd = -1;
  }
  // -T: testing the new archive is a hook that does nothing in this system.
  if (!grow && !run.archiveOnStdout) {
    if (int r = ReplaceArchive(run)) AbortRun(run, r, run.archiveName);
  }
  run.growInPlace = false;
  run.output.reset();
  if (run.attributesRead) SetFileAttributes(run.archiveName, run.archiveAttributes);
  FinishRun(run);
  return run.unreadableFile ? 18 : 0;
}

}  // namespace

int ApplyAction(RunState& run) {
  ResolveFileSystemNames(run);
  size_t counted = SelectEntries(run);
  FilterFoundNames(run);
  const RunOptions& o = run.options;
  if (counted == 0 && run.foundNames.empty() &&
      (run.entries.empty() || !(o.archiveTimeFromLatest || o.repair || o.archiveComment))) {
    if (o.testAfter && HasEntriesOrPreamble(run)) {
      FinishRun(run);
      return 0;
    }
    if (o.action == ZipAction::Update || o.action == ZipAction::Freshen) {
      FinishRun(run);
      return 12;
    }
    if (run.entries.empty() && (o.archiveTimeFromLatest || o.repair)) AbortRun(run, 13, run.archiveName);
    AbortRun(run, 12, "");
  }
  const bool grow = o.grow && counted == 0 && HasEntriesOrPreamble(run);
  ProbeArchive(run);
  if (o.repair) run.preambleLength = 0;
  if (o.copyOnly) return CopyPass(run);
  return ArchivePass(run, grow);
}

void DeleteMovedFiles(RunState& run) {
  std::vector<ZipEntry*> dirs;
  for (ZipEntry& e : run.entries) {
    if (!e.selected && !e.removeOnMove) continue;
    e.selected = true;
    if (!e.storedName.empty() && e.storedName.back() == '/') {
      dirs.push_back(&e);
      continue;
    }
    if (!e.fileSystemName.empty()) RemoveFile(e.fileSystemName);
    if (!run.options.directoryEntries) {
      // The directory the file lay in goes too, once it is empty.
      size_t cut = e.fileSystemName.rfind('/');
      e.fileSystemName = cut == std::string::npos ? "" : e.fileSystemName.substr(0, cut);
      cut = e.storedName.rfind('/');
      e.storedName = cut == std::string::npos ? "" : e.storedName.substr(0, cut) + "/";
      if (!e.storedName.empty()) dirs.push_back(&e);
    }
  }
  std::vector<ZipEntry*> unique;
  for (ZipEntry* e : dirs)
    if (unique.empty() || unique.back()->storedName != e->storedName) unique.push_back(e);
  std::sort(unique.begin(), unique.end(), [](const ZipEntry* a, const ZipEntry* b) {
    return CompareNamesNoCase(a->storedName, b->storedName) > 0;  // deeper directories first
  });
  std::string previous;
  for (ZipEntry* e : unique) {
    std::string name = e->fileSystemName;
    if (name.empty()) continue;
    if (name.back() == '/') name.pop_back();
    if (e->storedName == previous) continue;
    previous = e->storedName;
    RemoveDirectory(name);
  }
}

}  // namespace vb
