#include "zip/compress_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/name_encoding.h"
#include "platform/test_seams.h"
#include "zip/archive_io.h"
#include "zip/dos_time.h"
#include "zip/entry_input.h"
#include "zip/extra_fields.h"
#include "zip/headers.h"
#include "zip/run_control.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;

// The method the options ask for: deflate at levels 1 to 9, unless -0, a store suffix or an
// empty input says store.
uint16_t RequestedMethod(const RunState& run, const ZipEntry& entry, bool isDirectory, int64_t size) {
  if (run.options.storeOnly || isDirectory || size == 0) return kMethodStore;
  const std::optional<std::string>& suffixes = run.options.storeSuffixes;
  if (suffixes && MatchesStoreSuffix(entry.fileSystemName, *suffixes)) return kMethodStore;
  return kMethodDeflate;
}

// Closes the entry's input file on every path out of CompressEntry, AbortRun's included.
struct InputFile {
  int fd = -1;
  bool owned = false;
  ~InputFile() {
    if (owned && fd >= 0) close(fd);
  }
};

// The entry's data grew past what its local header can say without a Zip64 block.
constexpr int kNeedsZip64 = -2;
// A read of the input failed: what was written of the entry is not the whole file.
constexpr int kInputReadFailed = -3;

// Whether an input of this size may pass 4 GiB once translated (-l doubles line feeds at most)
// or deflated (a little above the input at worst): its local header then carries a Zip64 block.
bool MayPassFourGiB(int64_t size, int lineEnds) {
  if (size < 0) return true;  // standard input: nobody knows
  uint64_t worst = static_cast<uint64_t>(size) * (lineEnds == 1 ? 2 : 1);
  return worst + worst / 1024 + 65536 >= kMax32Field;
}

// The extra fields a replaced entry keeps: those of the old archive but the Zip64 block and the
// times, which are made anew (stale times would mislead readers that prefer them).
std::string KeptExtra(const std::string& extra) {
  return StripExtras(extra, {kZip64Tag, kTimestampTag, kNtfsTag, kOldUnixTag});
}

std::string LocalExtraOf(const ZipEntry& e, const std::string& kept, const std::string& timestamp) {
  return (e.zip64Local ? Zip64Block({e.uncompressedSize, e.compressedSize}) : "") + kept + timestamp;
}

// Copies the input unchanged. 0, kNeedsZip64, or 14.
int StoreData(EntryInput& input, ArchiveOutput& out, bool zip64) {
  std::vector<uint8_t> buffer(kChunkSize);
  for (;;) {
    size_t n = input.ReadInputChunk(buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (!zip64 && input.Total() >= kMax32Field) return kNeedsZip64;
    // Entry data that cannot be written is the write failure 14, as in the deflater, whatever
    // the reason; the run's caller learns the reason from ZipLastWriteError.
    if (!out.Write(buffer.data(), n)) return 14;
  }
}

struct EntrySource {
  FileTimeInfo info;
  int fd = -1;
  int64_t size = 0;
  bool isDirectory = false;
  const std::string* linkTarget = nullptr;  // a link entry: its data is the target
  std::string linkText;                     // where linkTarget points
  uint16_t method = kMethodStore;
  std::string keptLocal, keptCentral, timestamp;
  std::optional<uint64_t> openedSize;  // a regular file's size when it was opened
};

// Version 4.5 for an entry with a Zip64 block in either header, else 2.0 for deflate, 1.0 for store.
uint16_t VersionNeeded(uint16_t method, bool zip64, uint64_t offset) {
  if (zip64 || offset >= kMax32Field) return 45;
  return method == kMethodDeflate ? 20 : 10;
}

// The entry's fields as its first local header has them: sizes still unknown, a data
// descriptor announced, the header at the given offset.
void StartEntryFields(ZipEntry& entry, const EntrySource& src, bool zip64, uint64_t offset) {
  const uint16_t method = src.method;
  const int64_t size = src.size;
  const uint16_t utf8 = NeedsUtf8Flag(entry.storedName) ? kFlagUtf8 : 0;
  const uint16_t versionNeeded = VersionNeeded(method, zip64, offset);
  entry.versionMadeBy = entry.dosStyle ? 0x0014 : 0x0314;
  entry.flags = entry.localFlags = kFlagDescriptor | utf8;
  entry.method = method;
  entry.versionNeeded = versionNeeded;
  entry.crcValue = 0;
  entry.compressedSize = method == kMethodStore && size > 0 ? static_cast<uint64_t>(size) : 0;
  entry.uncompressedSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  entry.diskStart = 0;
  entry.internalAttributes = 0;
  entry.externalAttributes = entry.dosStyle ? (src.info.attributes & 0xFF) : src.info.attributes;
  entry.localHeaderOffset = offset;
  entry.descriptorLength = 0;
  entry.zip64Local = zip64;
  entry.localExtra = LocalExtraOf(entry, src.keptLocal, src.timestamp);
  entry.centralExtra = src.keptCentral + src.timestamp;
}

// The fields of the local header as it is rewritten once the data is written: the real CRC,
// sizes and method, no data descriptor.
void FinishEntryFields(ZipEntry& entry, const EntrySource& src, uint16_t finalMethod) {
  entry.method = finalMethod;
  entry.versionNeeded = VersionNeeded(finalMethod, entry.zip64Local, entry.localHeaderOffset);
  entry.flags &= static_cast<uint16_t>(~kFlagDescriptor);
  entry.localFlags = entry.flags;
  entry.localExtra = LocalExtraOf(entry, src.keptLocal, src.timestamp);  // same length, real sizes
}

// One attempt at writing the entry, with or without a Zip64 block in its local header.
int WriteEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out, const EntrySource& src, bool zip64) {
  const uint16_t method = src.method;
  const int64_t size = src.size;
  StartEntryFields(entry, src, zip64, run.outputOffset);
  if (int r = WriteLocalHeader(entry, out)) return r;
  run.outputOffset += 30 + entry.storedName.size() + entry.localExtra.size();
  const uint64_t dataStart = run.outputOffset;

  EntryInput input = src.linkTarget ? EntryInput(*src.linkTarget) : EntryInput(src.fd, run.options.lineEnds);
  if (!src.linkTarget && src.openedSize) input.Limit(*src.openedSize);
  if (run.request) input.StopWhen(run.request->cutShort);
  // Tests plant a fault of the deflater here: the data of the named file no longer matches
  // its CRC.
  if (const char* seam = TestSeamSetting("VELTBACK_TEST_DAMAGE_ENTRY");
      seam && *seam && entry.storedName.substr(entry.storedName.rfind('/') + 1) == seam)
    input.DamageAfterCrc();
  uint16_t finalMethod = method;
  uint64_t compressedSize = 0;
  if (method == kMethodDeflate) {
    // The deflater sets the level's bits in flags, and may find that the entry is better
    // written unchanged: then it turns the method into store.
    if (!run.deflater) run.deflater = std::make_unique<Deflater>();
    DeflateResult d = run.deflater->DeflateEntry(run.options.level, entry.flags, input, out);
    if (d.code != 0) AbortRun(run, d.code, d.message ? d.message : "");
    finalMethod = d.method == 0 ? kMethodStore : kMethodDeflate;
    compressedSize = d.compressedSize;
    entry.internalAttributes = static_cast<uint16_t>(d.internalAttributes);
    if (run.options.lineEnds > 0 && d.internalAttributes == 0)
      ReportWarning("-l used on binary file", entry.fileSystemName);
    if (!zip64 && (input.Total() >= kMax32Field || compressedSize >= kMax32Field)) return kNeedsZip64;
  } else if (!src.isDirectory) {
    if (int r = StoreData(input, out, zip64)) return r;
    compressedSize = input.Total();
  }
  if (input.CutShort()) AbortRun(run, 9, "cut short");
  if (input.ReadFailed()) return kInputReadFailed;
  entry.crcValue = input.Crc();
  entry.compressedSize = compressedSize;
  entry.uncompressedSize = input.Total();
  run.outputOffset += compressedSize;

  if (!out.IsSeekable()) {
    // The header stays as written; the real values follow the data.
    const bool sizeAsAnnounced = size >= 0 && input.Total() == static_cast<uint64_t>(size);
    if (finalMethod != method) AbortRun(run, 5, "can't rewrite method");
    // Stored data of unknown length cannot be found again by a reader that streams the
    // archive, Zip64 block or not.
    if (method == kMethodStore && !sizeAsAnnounced)
      AbortRun(run, 16, "zip -0 not supported for I/O on pipes or devices");
    if (int r = WriteDataDescriptor(entry, out)) return r;
    entry.descriptorLength = zip64 ? 24 : 16;
    run.outputOffset += entry.descriptorLength;
    entry.flags = entry.localFlags;
  } else {
    if (run.outputOffset != out.Position() || dataStart + compressedSize != out.Position())
      AbortRun(run, 5, "incorrect compressed size");
    FinishEntryFields(entry, src, finalMethod);
    std::string header = LocalHeaderBytes(entry);
    if (!out.Patch(entry.localHeaderOffset, header.data(), header.size())) return WriteFailureCode(out);
  }
  return 0;
}

}  // namespace

bool MatchesStoreSuffix(const std::string& name, const std::string& list) {
  // Each suffix of the list compared with the end of the name, letters without regard to case;
  // an empty suffix matches every name.
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find_first_of(":;", pos);
    if (end == std::string::npos) end = list.size();
    size_t length = end - pos;
    if (length <= name.size()) {
      bool same = true;
      for (size_t i = 0; i < length && same; ++i)
        same = std::toupper(static_cast<unsigned char>(list[pos + i])) ==
               std::toupper(static_cast<unsigned char>(name[name.size() - length + i]));
      if (same) return true;
    }
    pos = end + 1;
  }
  return false;
}

namespace {

// An entry left to the writer's turn (not a small regular file to deflate).
constexpr int kLeftToWriter = -4;

// The file's status and method, and the file opened. 0, or 18 when its information cannot be
// had or it cannot be opened; then the entry is as it came. With regularUpTo, only a regular
// file of at most that many bytes to deflate is opened; anything else gives kLeftToWriter.
int OpenEntrySource(RunState& run, ZipEntry& entry, EntrySource& src, InputFile& file, int64_t regularUpTo = -1) {
  src.isDirectory = !entry.storedName.empty() && entry.storedName.back() == '/';
  if (regularUpTo >= 0 && (src.isDirectory || entry.fileSystemName == "-")) return kLeftToWriter;
  FileStatus linkStatus;
  const bool link = !src.isDirectory && entry.fileSystemName != "-" &&
                    IsArchivedAsLink(entry.fileSystemName, linkStatus, src.linkText);
  if (regularUpTo >= 0 && link) return kLeftToWriter;
  uint32_t dosTime = link ? DosTimeOfStatus(linkStatus, &src.info)
                          : FileDosTime(run, entry.fileSystemName, &src.info, true);
  if (dosTime == 0) return 18;

  src.method = link ? kMethodStore : RequestedMethod(run, entry, src.isDirectory, src.info.size);
  src.size = src.info.size;
  if (regularUpTo >= 0 && (src.size > regularUpTo || src.method != kMethodDeflate)) return kLeftToWriter;
  if (link) {
    // Stored as it is, S_IFLNK in the mode: bsdtar, 7-Zip and unzip make the link again.
    src.info.attributes |= kAttrArchive;
    src.size = static_cast<int64_t>(src.linkText.size());
    src.linkTarget = &src.linkText;
  } else if (entry.fileSystemName == "-") {
    file.fd = STDIN_FILENO;
  } else if (src.isDirectory) {
    src.size = 0;
  } else {
    if (src.size < 0) return 18;  // only regular files are opened
    file.fd = OpenRegularForReading(entry.fileSystemName);
    if (file.fd < 0) return 18;
    file.owned = true;
    struct stat opened;
    // Read up to the size the file has now, so that one that keeps growing still ends. Files of
    // /proc and their kin say 0 and hold more: those are read to their end.
    if (fstat(file.fd, &opened) == 0 && opened.st_size > 0) {
      src.size = opened.st_size;
      src.openedSize = static_cast<uint64_t>(opened.st_size);
    }
  }
  if (PassTestPoint("entry") == "int2" && run.request && run.request->cutShort) {
    // A test's interrupts are taken up by the other thread: this entry waits for them, so that
    // they reach it while it is read.
    for (int i = 0; i < 10000 && !run.request->cutShort->load(); ++i) usleep(1000);
  }
  // Only an entry that is written takes the file's time: one copied over keeps its own, the same
  // in both its headers.
  entry.dosDateTime = dosTime;
  src.fd = file.fd;
  src.keptLocal = KeptExtra(entry.localExtra);
  src.keptCentral = KeptExtra(entry.centralExtra);
  src.timestamp = TimestampBlock(src.info.modified);
  return 0;
}

// Collects a deflated entry's bytes in memory, up to a limit: past it the write fails, and the
// deflater gives up the entry.
class MemoryOutput : public DeflateOutput {
 public:
  MemoryOutput(std::vector<uint8_t>& data, size_t limit) : data_(data), limit_(limit) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (size > limit_ - data_.size()) return false;
    data_.insert(data_.end(), data, data + size);
    return true;
  }
  // The archive it stands in for can seek: the entry is written as it would be there.
  bool IsSeekable() override { return true; }

 private:
  std::vector<uint8_t>& data_;
  size_t limit_;
};

// The input of an entry compressed into a spill: it ends at once when spills end or the spill
// cannot be written, so that no thread reads a big file on for an entry given up.
class SpillInput : public DeflateInput {
 public:
  SpillInput(EntryInput& input, const SpillFile& spill, const std::atomic<bool>* stop)
      : input_(input), spill_(spill), stop_(stop) {}
  size_t ReadInputChunk(uint8_t* buffer, size_t size) override {
    if (spill_.Failed() || (stop_ && stop_->load(std::memory_order_relaxed))) {
      givenUp_ = true;
      return 0;
    }
    return input_.ReadInputChunk(buffer, size);
  }
  bool GivenUp() const { return givenUp_; }

 private:
  EntryInput& input_;
  const SpillFile& spill_;
  const std::atomic<bool>* stop_;
  bool givenUp_ = false;
};

// After an entry is written: the file's archive attribute cleared under -a, the run's tally.
void EntryWritten(RunState& run, const ZipEntry& entry, const EntrySource& src, bool link) {
  if (run.options.clearArchiveAttribute && entry.fileSystemName != "-" && !link) {
    uint32_t attributes = GetFileAttributes(entry.fileSystemName);
    if (attributes != kInvalidFileAttributes && (attributes & kAttrArchive))
      SetFileAttributes(entry.fileSystemName, attributes & ~kAttrArchive);
  }
  if (!src.isDirectory) {
    ++run.tally.files;
    run.tally.bytes += entry.uncompressedSize;
  }
}

}  // namespace

PreparedEntry PrepareEntry(RunState& scratch, const ZipEntry& entry, const AheadPlace& place) {
  PreparedEntry prepared;
  // A test that damages an entry's data does so at the entry's turn.
  if (const char* seam = TestSeamSetting("VELTBACK_TEST_DAMAGE_ENTRY"); seam && *seam) return prepared;
  const bool maySpill = place.spillDirectory >= 0 && !(place.stopSpills && place.stopSpills->load());
  prepared.entry = entry;
  ZipEntry& e = prepared.entry;
  EntrySource src;
  InputFile file;
  int r = OpenEntrySource(scratch, e, src, file, maySpill ? INT64_MAX : place.memoryUpTo);
  if (r == kLeftToWriter) return prepared;
  if (r == 18) {
    prepared.kind = PreparedEntry::Unreadable;
    return prepared;
  }
  if (MayPassFourGiB(src.size, scratch.options.lineEnds)) return prepared;
  StartEntryFields(e, src, false, 0);
  EntryInput input(src.fd, scratch.options.lineEnds);
  if (src.openedSize) input.Limit(*src.openedSize);
  // Room for the worst a deflater makes of the input, and a little more for the -l translation;
  // a larger one is left to the writer.
  const size_t limit = static_cast<size_t>(place.memoryUpTo) + static_cast<size_t>(place.memoryUpTo) / 8 + 65536;
  MemoryOutput memory(prepared.data, limit);
  const bool spill = src.size > place.memoryUpTo;
  if (spill) {
    // The spill leaves room on its file system for the archive's copy of it and more.
    const uint64_t size = static_cast<uint64_t>(src.size);
    if (!prepared.spill.Open(place.spillDirectory, 2 * (size + size / 8 + 65536))) return prepared;
    PassTestPoint("spill");
  }
  // A big file stops being read once spills end (an abort never waits for the rest of it) or
  // once its spill cannot be written.
  SpillInput spillInput(input, prepared.spill, place.stopSpills);
  DeflateInput& from = spill ? static_cast<DeflateInput&>(spillInput) : input;
  DeflateOutput& output = spill ? static_cast<DeflateOutput&>(prepared.spill) : memory;
  if (!scratch.deflater) scratch.deflater = std::make_unique<Deflater>();
  DeflateResult d = scratch.deflater->DeflateEntry(scratch.options.level, e.flags, from, output);
  // A spill that cannot be written (a full disk among others) leaves the entry to the writer,
  // which meets whatever it meets in the archive as a sequential run would.
  if (d.code != 0 || input.Total() >= kMax32Field || d.compressedSize >= kMax32Field || spillInput.GivenUp() ||
      (spill && !prepared.spill.Finish())) {
    prepared.data = {};
    prepared.spill.Close();
    return prepared;
  }
  if (input.ReadFailed()) {
    prepared.data = {};
    prepared.spill.Close();
    prepared.entry = entry;
    prepared.kind = PreparedEntry::Unreadable;
    return prepared;
  }
  e.internalAttributes = static_cast<uint16_t>(d.internalAttributes);
  prepared.binaryWithLineEnds = scratch.options.lineEnds > 0 && d.internalAttributes == 0;
  e.crcValue = input.Crc();
  e.compressedSize = d.compressedSize;
  e.uncompressedSize = input.Total();
  FinishEntryFields(e, src, d.method == 0 ? kMethodStore : kMethodDeflate);
  prepared.kind = PreparedEntry::Ready;
  return prepared;
}

namespace {

// Copies a spill into the archive. 0, kInputReadFailed when the spill cannot be read back, or
// 14 when the archive refuses the bytes.
int CopySpill(const SpillFile& spill, ArchiveOutput& out) {
  thread_local std::vector<uint8_t> buffer(kChunkSize);
  for (uint64_t at = 0; at < spill.Size();) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), spill.Size() - at));
    if (!spill.ReadAt(at, buffer.data(), n)) return kInputReadFailed;
    // Entry data that cannot be written is the write failure 14, as in the deflater.
    if (!out.Write(buffer.data(), n)) return 14;
    at += n;
  }
  return 0;
}

}  // namespace

int CommitPreparedEntry(RunState& run, ZipEntry& entry, PreparedEntry& prepared, ArchiveOutput& out) {
  if (prepared.kind == PreparedEntry::Unreadable) return 18;
  if (prepared.kind == PreparedEntry::LeftToWriter) return CompressEntry(run, entry, out);
  const ZipEntry before = entry;
  const uint64_t start = run.outputOffset;
  entry = std::move(prepared.entry);
  entry.localHeaderOffset = start;
  entry.versionNeeded = VersionNeeded(entry.method, entry.zip64Local, entry.localHeaderOffset);
  if (int r = WriteLocalHeader(entry, out)) return r;
  const bool spilled = prepared.spill.IsOpen();
  const uint64_t size = spilled ? prepared.spill.Size() : prepared.data.size();
  if (spilled) {
    int r = CopySpill(prepared.spill, out);
    prepared.spill.Close();
    if (r == kInputReadFailed) {
      // The spill cannot be read back: the entry is made again from its file, at its turn.
      if (!out.Truncate(start)) AbortRun(run, 10, before.fileSystemName);
      entry = before;
      return CompressEntry(run, entry, out);
    }
    if (r != 0) return r;
  } else if (!out.Write(prepared.data.data(), prepared.data.size())) {
    return 14;  // entry data that cannot be written, as in the deflater
  }
  run.outputOffset += 30 + entry.storedName.size() + entry.localExtra.size() + size;
  prepared.data = {};
  if (prepared.binaryWithLineEnds) ReportWarning("-l used on binary file", entry.fileSystemName);
  EntrySource src;
  src.isDirectory = false;
  EntryWritten(run, entry, src, false);
  return 0;
}

int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out) {
  // 18 leaves the entry as it came: an old one is then copied over from the old archive.
  const ZipEntry before = entry;
  EntrySource src;
  InputFile file;
  if (int r = OpenEntrySource(run, entry, src, file)) return r;
  const bool link = src.linkTarget != nullptr;

  const uint64_t start = run.outputOffset;
  int r = WriteEntry(run, entry, out, src, MayPassFourGiB(src.size, run.options.lineEnds));
  if (r == kNeedsZip64) {
    // The file grew past 4 GiB while it was read: written again from its start, with room for
    // the real sizes in its local header.
    if (!out.Truncate(start) || lseek(file.fd, 0, SEEK_SET) != 0) AbortRun(run, 10, entry.fileSystemName);
    run.outputOffset = start;
    r = WriteEntry(run, entry, out, src, true);
  }
  if (r == kInputReadFailed) {
    // Never kept as if it were the whole file: the part written is taken back, and the file
    // counts as one that could not be read. Standard output cannot take it back.
    if (!out.IsSeekable()) AbortRun(run, 11, entry.fileSystemName);
    if (!out.Truncate(start)) AbortRun(run, 10, entry.fileSystemName);
    run.outputOffset = start;
    entry = before;
    return 18;
  }
  if (r != 0) return r;
  EntryWritten(run, entry, src, link);
  return 0;
}

}  // namespace vb
