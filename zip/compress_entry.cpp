#include "zip/compress_entry.h"

#include <unistd.h>

#include <cctype>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/name_encoding.h"
#include "zip/archive_io.h"
#include "zip/dos_time.h"
#include "zip/entry_input.h"
#include "zip/headers.h"
#include "zip/run_control.h"

namespace vb {
namespace {

constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;

// The method the options ask for: deflate at levels 1 to 9, unless -0, a store suffix or an
// empty input says store.
uint16_t RequestedMethod(const RunState& run, const ZipEntry& entry, bool isDirectory, int64_t size) {
  if (run.options.storeOnly || isDirectory || size == 0) return kMethodStore;
  const std::optional<std::string>& suffixes = run.options.storeSuffixes;
  if (suffixes && !suffixes->empty() && MatchesStoreSuffix(entry.fileSystemName, *suffixes)) return kMethodStore;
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

// Copies the input unchanged. 0, 18 when it grows past what a 32-bit size holds, or a write
// failure code.
int StoreData(EntryInput& input, ArchiveOutput& out) {
  std::vector<uint8_t> buffer(kChunkSize);
  for (;;) {
    size_t n = input.ReadInputChunk(buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (input.Total() > kMax32) return 18;
    if (!out.Write(buffer.data(), n)) return WriteFailureCode(out);
  }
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

int CompressEntry(RunState& run, ZipEntry& entry, ArchiveOutput& out) {
  const bool isDirectory = !entry.storedName.empty() && entry.storedName.back() == '/';
  FileTimeInfo info;
  uint32_t dosTime = FileDosTime(run, entry.fileSystemName, &info);
  if (dosTime == 0) return 18;
  entry.dosDateTime = dosTime;

  uint16_t method = RequestedMethod(run, entry, isDirectory, info.size);
  InputFile file;
  int64_t size = info.size;
  if (entry.fileSystemName == "-") {
    file.fd = STDIN_FILENO;
  } else if (isDirectory) {
    size = 0;
  } else {
    // Only regular files are opened; the limit is checked again against the bytes really read.
    if (size < 0 || static_cast<uint64_t>(size) > kMax32) return 18;
    file.fd = OpenRegularForReading(entry.fileSystemName);
    if (file.fd < 0) return 18;
    file.owned = true;
  }
  // The first local header: sizes still unknown, a data descriptor announced.
  const uint16_t utf8 = NeedsUtf8Flag(entry.storedName) ? kFlagUtf8 : 0;
  entry.versionMadeBy = entry.dosStyle ? 0x0014 : 0x0314;
  entry.flags = entry.localFlags = kFlagDescriptor | utf8;
  entry.method = method;
  entry.versionNeeded = method == kMethodDeflate ? 20 : 10;
  entry.crcValue = 0;
  entry.compressedSize = method == kMethodStore && size > 0 ? static_cast<uint64_t>(size) : 0;
  entry.uncompressedSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  entry.diskStart = 0;
  entry.internalAttributes = 0;
  entry.externalAttributes = entry.dosStyle ? (info.attributes & 0xFF) : info.attributes;
  entry.localHeaderOffset = run.outputOffset;
  entry.descriptorLength = 0;
  if (int r = WriteLocalHeader(entry, out)) return r;
  run.outputOffset += 30 + entry.storedName.size() + entry.localExtra.size();
  const uint64_t dataStart = run.outputOffset;

  EntryInput input(file.fd, run.options.lineEnds);
  uint16_t finalMethod = method;
  uint64_t compressedSize = 0;
  int r = 0;
  if (method == kMethodDeflate) {
    // The deflater sets the level's bits in flags, and may find that the entry is better
    // written unchanged: then it turns the method into store.
    if (!run.deflater) run.deflater = std::make_unique<Deflater>();
    DeflateResult d = run.deflater->DeflateEntry(run.options.level, entry.flags, input, out);
    if (d.code != 0) AbortRun(run, d.code, d.message);
    finalMethod = d.method == 0 ? kMethodStore : kMethodDeflate;
    compressedSize = d.compressedSize;
    entry.internalAttributes = static_cast<uint16_t>(d.internalAttributes);
    if (run.options.lineEnds > 0 && d.internalAttributes == 0)
      ReportWarning("-l used on binary file", entry.fileSystemName);
    if (input.Total() > kMax32 || compressedSize > kMax32) r = 18;
  } else if (!isDirectory) {
    r = StoreData(input, out);
    compressedSize = input.Total();
  }
  if (r != 0) {
    if (r == 18) {
      // Grown past the limit while it was read: the entry is taken back out.
      if (!out.Truncate(entry.localHeaderOffset)) AbortRun(run, 10, entry.fileSystemName);
      run.outputOffset = entry.localHeaderOffset;
    }
    return r;
  }
  entry.crcValue = input.Crc();
  entry.compressedSize = compressedSize;
  entry.uncompressedSize = input.Total();
  run.outputOffset += compressedSize;

  if (!out.IsSeekable()) {
    // The header stays as written; the real values follow the data.
    const bool sizeAsAnnounced = size >= 0 && input.Total() == static_cast<uint64_t>(size);
    if (finalMethod != method) AbortRun(run, 5, "can't rewrite method");
    if (method == kMethodStore && !sizeAsAnnounced)
      AbortRun(run, 16, "zip -0 not supported for I/O on pipes or devices");
    if (int r = WriteDataDescriptor(entry, out)) return r;
    run.outputOffset += 16;
    entry.descriptorLength = 16;
    entry.flags = entry.localFlags;
  } else {
    if (run.outputOffset != out.Position() || dataStart + compressedSize != out.Position())
      AbortRun(run, 5, "incorrect compressed size");
    entry.method = finalMethod;
    entry.versionNeeded = finalMethod == kMethodDeflate ? 20 : 10;
    entry.flags &= static_cast<uint16_t>(~kFlagDescriptor);
    entry.localFlags = entry.flags;
    std::string header = LocalHeaderBytes(entry);
    if (!out.Patch(entry.localHeaderOffset, header.data(), header.size())) return WriteFailureCode(out);
  }

  if (run.options.clearArchiveAttribute && entry.fileSystemName != "-") {
    uint32_t attributes = GetFileAttributes(entry.fileSystemName);
    if (attributes != kInvalidFileAttributes && (attributes & kAttrArchive))
      SetFileAttributes(entry.fileSystemName, attributes & ~kAttrArchive);
  }
  return 0;
}

}  // namespace vb
