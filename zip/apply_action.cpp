#include "zip/apply_action.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/copy_file.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/name_encoding.h"
#include "zip/archive_io.h"
#include "zip/compress_entry.h"
#include "zip/dos_time.h"
#include "zip/entry_data.h"
#include "zip/entry_pipeline.h"
#include "zip/extra_fields.h"
#include "zip/name_collection.h"
#include "zip/headers.h"
#include "zip/run_control.h"
#include "zip/stored_names.h"
#include "zip/temp_archive.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

bool HasEntriesOrPreamble(const RunState& run) { return !run.entries.empty() || run.preambleLength > 0; }

// The since date is a test of MS-DOS times: a file's time, rounded up to an even second, below
// the date's local midnight leaves the file alone (so a file of 23:59:59 the day before counts).
bool BeforeSinceDate(const RunState& run, uint32_t fileDosTime) {
  return run.sinceDate != 0 && fileDosTime < run.sinceDate;
}

// Whether a file differs from its entry: its time is not the entry's (UTC seconds when the entry
// carries its time in UTC, so that a change of time zone or of daylight saving time never hides a
// change; else the MS-DOS times), or its size is not the entry's uncompressed size. Not "newer":
// a file whose time went backwards (an older version copied over it, `cp -p`) has changed too.
// With -l the entry holds the converted lines, whose size is not the file's: the time alone tells.
bool FileDiffers(const RunState& run, const ZipEntry& e, uint32_t fileDosTime, const FileTimeInfo& info) {
  if (run.options.lineEnds == 0 && info.size >= 0 && static_cast<uint64_t>(info.size) != e.uncompressedSize)
    return true;
  std::optional<int64_t> utc = TimestampOf(e.centralExtra);
  if (!utc) utc = TimestampOf(e.localExtra);
  if (utc) return info.modified != *utc;
  return e.dosDateTime != fileDosTime;
}

// The time of a collected file: from the status taken when it was collected, else asked now.
uint32_t CollectedFileTime(RunState& run, const std::string& name, const std::optional<FileStatus>& collected,
                           FileTimeInfo* info) {
  return collected ? DosTimeOfStatus(*collected, info) : FileDosTime(run, name, info);
}

// Selection of the old archive's entries by the files' times; returns how many count. A link
// entry whose name a real directory now holds goes (it counts: the archive is written anew).
size_t SelectEntries(RunState& run) {
  size_t count = 0;
  for (ZipEntry& e : run.entries) {
    const bool remove = run.options.action == ZipAction::Delete;
    if (!remove && e.selected && IsLinkEntry(e) && IsRealDirectory(e.fileSystemName)) e.superseded = true;
    if (e.superseded) {
      e.selected = false;
      ++count;
      continue;
    }
    if (!e.selected) continue;
    if (remove) {
      ++count;
      continue;
    }
    FileTimeInfo info;
    uint32_t t = CollectedFileTime(run, e.fileSystemName, e.collected, &info);
    bool current = t != 0 && !BeforeSinceDate(run, t);
    // A link that became a file, or a file that became a link, differs whatever its time and
    // size say: the entry would restore the other kind.
    const bool kindChanged = e.collected && e.collected->isLink != IsLinkEntry(e);
    if (current && (run.options.action == ZipAction::Add || kindChanged || FileDiffers(run, e, t, info))) {
      ++count;
    } else {
      e.selected = false;
      e.removeOnMove = current;
    }
  }
  return count;
}

void FilterFoundNames(RunState& run) {
  // Copy-only runs update whatever the mode: the backup program greys the mode for them, so a
  // freshen stored beside copy-only must not leave every changed file uncopied.
  const bool freshen = run.options.action == ZipAction::Freshen && !run.options.copyOnly;
  if (run.options.action == ZipAction::Delete || freshen) {
    run.foundNames.clear();
    return;
  }
  for (auto it = run.foundNames.begin(); it != run.foundNames.end();) {
    FileTimeInfo info;
    uint32_t t = CollectedFileTime(run, it->fileSystemName, it->collected, &info);
    bool isArchive = !run.archiveOnStdout && CompareNamesNoCase(it->fileSystemName, run.archiveName) == 0;
    if (t == 0 || BeforeSinceDate(run, t) || isArchive) it = run.foundNames.erase(it);
    else ++it;
  }
}

// Whether two descriptors are open on the same file.
bool SameFile(int a, int b) {
  struct stat sa, sb;
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The bytes of the old archive from its directory's start to its end, read through the handle
// it was read by.
std::vector<uint8_t> OldArchiveTail(RunState& run) {
  ArchiveFile old(run.oldArchiveFd);
  std::vector<uint8_t> tail(old.Size() > run.centralStart ? static_cast<size_t>(old.Size() - run.centralStart) : 0);
  old.Seek(run.centralStart);
  if (!old.ReadExact(tail.data(), tail.size())) AbortRun(run, old.ShortReadCode(), "the archive's directory");
  return tail;
}

// Makes sure the archive can be written where it lies before any work is done.
void ProbeArchive(RunState& run) {
  if (run.archiveOnStdout) return;
  // An archive with no entries is there all the same, and so is one that a run made afresh did
  // not read: it is updated (it keeps its mode), not created anew.
  FileStatus there;
  const bool exists = HasEntriesOrPreamble(run) || GetFileStatus(run.archiveName, there, false);
  if (run.options.tempDirGiven && !exists) return;
  int fd = exists ? OpenForUpdate(run.archiveName) : CreateNewFile(run.archiveName, 0600);
  if (fd < 0) {
    run.writeError = errno;
    AbortRun(run, IsFullDiskError(errno) ? 14 : 15, run.archiveName);
  }
  struct stat st;
  if (exists && fstat(fd, &st) == 0) run.oldArchiveMode = st.st_mode & 07777;
  close(fd);
  if (exists) run.oldArchiveDosAttrib = GetDosAttribValue(run.archiveName);
  uint32_t attributes = GetFileAttributes(run.archiveName);
  if (attributes != kInvalidFileAttributes) {
    run.archiveAttributes = attributes;
    run.attributesRead = true;
  }
  if (!exists) RemoveFile(run.archiveName);
}

thread_local std::vector<DamagedEntry> t_damagedEntries;

// -V: an unchanged entry whose old data is damaged is made afresh from its file, which the run
// has found unchanged; 0 when that was done, 18 when there is no such file (it is copied as it
// is then), or a code that ends the run.
int RefreshDamagedEntry(RunState& run, ZipEntry& e, ArchiveFile& old, ArchiveOutput& out) {
  if (!e.claimed || ReadEntryData(old, e, {}) == EntryDataResult::kSound) return -1;
  int r = CompressEntry(run, e, out);
  if (r == 0 || r == 18) t_damagedEntries.push_back({e.storedName, r == 0});
  return r;
}

int CopyPass(RunState& run) {
  std::string prefix = run.archiveName.substr(0, run.archiveName.rfind('.'));
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  int result = 12;  // 0 once any file was copied
  while (!run.foundNames.empty()) {
    const FoundName& found = run.foundNames.front();
    // The stored name holds the real characters; the copy's name carries them like the source's.
    std::string destination = prefix + CarriedPath(found.storedName);
    // Both are files: the copy is made again when its UTC time or its size is not the source's
    // (a copy keeps the source's time, so an older version put in place differs too).
    FileTimeInfo source, existing;
    bool sourceThere = FileDosTime(run, found.fileSystemName, &source) != 0;
    bool destinationThere = FileDosTime(run, destination, &existing) != 0;
    EndIfCutShort(run);
    if (sourceThere && (RunIsAfresh(run) || !destinationThere || source.modified != existing.modified ||
                        source.size != existing.size)) {
      // A file that cannot be read is left out, as in an archive, and the others are still
      // copied: it is no failure to create the copy.
      int input = OpenRegularForReading(found.fileSystemName);
      if (input < 0) {
        run.unreadableFile = true;
        ReportWarning("zip warning : could not open for reading: ", found.fileSystemName);
        run.foundNames.pop_front();
        continue;
      }
      close(input);
      if (int error = CopyFile(found.fileSystemName, destination, run.request ? run.request->cutShort : nullptr)) {
        run.writeError = error;
        AbortRun(run, error == ECANCELED ? 9 : IsFullDiskError(error) ? 14 : 15, destination);
      }
      if (RunIsAfresh(run)) run.request->copiedNames.push_back(found.storedName);
      ++run.tally.files;
      run.tally.bytes += static_cast<uint64_t>(source.size > 0 ? source.size : 0);
      result = 0;
    }
    run.foundNames.pop_front();
  }
  FinishRun(run);
  return run.unreadableFile ? 18 : result;
}

// -c and -z: comments read from standard input.
void ReadComments(RunState& run) {
  char line[257];  // at most 256 characters a comment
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
  t_damagedEntries.clear();
  ArchiveFile* old = nullptr;
  std::unique_ptr<ArchiveFile> oldFile;
  if (run.archiveOnStdout) {
    run.tempArchiveName.assign(1, '-');
    run.output = std::make_unique<ArchiveOutput>(STDOUT_FILENO, 0, false, false);
  } else if (grow) {
    std::vector<uint8_t> tail = OldArchiveTail(run);
    int fd = OpenForUpdate(run.archiveName);
    if (fd < 0) AbortRun(run, 13, run.archiveName);
    if (!SameFile(fd, run.oldArchiveFd)) {
      close(fd);
      AbortRun(run, 13, "the archive was replaced while it was read");
    }
    KeepGrownArchiveTail(fd, run.centralStart, std::move(tail));
    run.growInPlace = true;
    run.output = std::make_unique<ArchiveOutput>(fd, run.centralStart);
    run.outputOffset = run.centralStart;
  } else {
    if (HasEntriesOrPreamble(run)) {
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
  // Small files are compressed ahead on the run's threads; the archive is the same.
  std::unique_ptr<EntryPipeline> pipeline = EntryPipeline::Start(run, out);
  auto compress = [&](ZipEntry& e) { return pipeline ? pipeline->Compress(run, e, out) : CompressEntry(run, e, out); };

  for (auto it = run.entries.begin(); it != run.entries.end();) {
    ZipEntry& e = *it;
    EndIfCutShort(run);
    if (e.superseded || (e.selected && run.options.action == ZipAction::Delete)) {
      it = run.entries.erase(it);
      continue;
    }
    if (e.selected) {
      int r = compress(e);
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
      int r = run.options.verifyArchive ? RefreshDamagedEntry(run, e, *old, out) : -1;
      if (r != 0 && r != -1 && r != 18) AbortRun(run, r, e.fileSystemName);
      if (r != 0) {
        if (int c = CopyEntry(run, e, *old, out)) AbortRun(run, c, e.storedName);
      }
    }
    ++it;
  }

  while (!run.foundNames.empty()) {
    const FoundName& found = run.foundNames.front();
    EndIfCutShort(run);
    ZipEntry e;
    e.fileSystemName = found.fileSystemName;
    e.storedName = found.storedName;
    e.selected = true;
    e.dosStyle = found.dosStyle;
    int r = compress(e);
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

  pipeline.reset();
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
  // The last buffered bytes and the flush to disk are writes (14); the close alone is 10.
  if (!out.FlushToDisk()) AbortRun(run, 14, "writing the archive");
  if (!out.Close()) AbortRun(run, grow ? 14 : WriteFailureCode(out), "closing the archive");
  if (run.oldArchiveFd >= 0) {
    close(run.oldArchiveFd);
    run.oldArchiveFd = -1;
  }
  // -T: testing the new archive is a hook that does nothing in this system. -V reads the new
  // archive back whole before it takes the old one's place: one that does not read back is
  // removed (10) and the old archive stays.
  if (run.options.verifyArchive && !grow && !run.archiveOnStdout) {
    std::vector<std::string> copiedDamaged;
    for (const DamagedEntry& d : t_damagedEntries)
      if (!d.madeAfresh) copiedDamaged.push_back(d.storedName);
    if (!ArchiveReadsBack(run.tempArchiveName, run.entries.size(), copiedDamaged))
      AbortRun(run, 10, run.tempArchiveName);
  }
  if (!grow && !run.archiveOnStdout) {
    if (int r = ReplaceArchive(run)) AbortRun(run, r, run.archiveName);
  }
  run.growInPlace = false;
  ForgetGrownArchiveTail();
  run.output.reset();
  // The new archive keeps the old one's attributes: Samba's value first, then the bits read.
  if (run.oldArchiveDosAttrib) SetDosAttribValue(run.archiveName, *run.oldArchiveDosAttrib);
  if (run.attributesRead) SetFileAttributes(run.archiveName, run.archiveAttributes);
  FinishRun(run);
  return run.unreadableFile ? 18 : 0;
}

}  // namespace

std::vector<DamagedEntry> TakeDamagedEntries() {
  std::vector<DamagedEntry> taken;
  taken.swap(t_damagedEntries);
  return taken;
}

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
