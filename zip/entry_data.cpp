/*
 * Reads entries back out of an archive and checks them. ReadEntryData compares the local header
 * with the central entry, then sends the data through Stored or Inflated into a CheckedSink, whose
 * running size and CRC it compares at the end. Both paths use the thread's one Inflater and its
 * buffers, so a sink must use or copy its bytes before returning and must not call ReadEntryData
 * on the same thread. ArchiveReadsBack runs the same check over a whole archive without a sink.
 */
#include "zip/entry_data.h"

#include <sys/stat.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/file_io.h"
#include "zip/archive_io.h"
#include "zip/archive_reader.h"
#include "zip/crc32.h"
#include "zip/dos_time.h"
#include "zip/extra_fields.h"
#include "zip/headers.h"

namespace vb {
namespace {

constexpr size_t kInChunk = 256 * 1024;
constexpr size_t kOutChunk = 256 * 1024;

// One inflater and one pair of buffers per thread, reused from entry to entry: a fresh 256 KiB
// block per entry is a fresh mapping of the process, and its page faults cost more than the
// inflating of a small entry.
struct Inflater {
  z_stream z{};
  bool ready = false;
  std::vector<uint8_t> in, out;
  // Negative window bits tell zlib to expect raw deflate data, without the zlib header and
  // trailer, which is how a ZIP entry holds it.
  Inflater() : in(kInChunk), out(kOutChunk) { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  bool Reset() {
    // An entry given up midway can leave unread input here. Clearing it makes Inflated fetch the
    // new entry's own bytes first; inflateReset keeps zlib's allocations.
    z.next_in = nullptr;
    z.avail_in = 0;
    return ready && inflateReset(&z) == Z_OK;
  }
};

Inflater& ThreadInflater() {
  thread_local Inflater inflater;
  return inflater;
}

// Counts and checks what goes to the sink.
struct CheckedSink {
  const EntryDataSink& sink;
  // The raw CRC register, begun as all ones; ReadEntryData inverts it once all data is in.
  uint32_t reg = 0xFFFFFFFFu;
  uint64_t total = 0;
  bool Put(const uint8_t* data, size_t size) {
    // The sink never sees an empty chunk, though Stored can pass one when a read gives nothing.
    if (size == 0) return true;
    reg = CrcUpdate(reg, data, size);
    total += size;
    // With no sink the bytes are still counted and summed, which is all a mere check needs.
    return !sink || sink(data, size);
  }
};

EntryDataResult ShortRead(const ArchiveFile& archive) {
  return archive.Failed() ? EntryDataResult::kReadFailed : EntryDataResult::kTruncated;
}

EntryDataResult Stored(ArchiveFile& archive, uint64_t size, CheckedSink& out) {
  std::vector<uint8_t>& buffer = ThreadInflater().in;
  while (size > 0) {
    size_t want = size < kInChunk ? static_cast<size_t>(size) : kInChunk;
    size_t got = archive.Read(buffer.data(), want);
    // The bytes of a short read are delivered before the shortage is reported, so a sink may hold
    // partial data after a failure.
    if (!out.Put(buffer.data(), got)) return EntryDataResult::kSinkFailed;
    if (got < want) return ShortRead(archive);
    size -= got;
  }
  return EntryDataResult::kSound;
}

// Here compressed counts the bytes not yet fetched from the archive, and z.avail_in those fetched
// but not yet consumed.
EntryDataResult Inflated(ArchiveFile& archive, uint64_t compressed, uint64_t expected, CheckedSink& out) {
  Inflater& inflater = ThreadInflater();
  if (!inflater.Reset()) return EntryDataResult::kReadFailed;
  std::vector<uint8_t>& in = inflater.in;
  std::vector<uint8_t>& buffer = inflater.out;
  z_stream& z = inflater.z;
  bool ended = false;
  while (!ended) {
    // Input can remain when a full output buffer stopped inflate; reading then would overwrite it.
    if (z.avail_in == 0) {
      if (compressed == 0) return EntryDataResult::kBadData;  // the stream never ended
      size_t want = compressed < kInChunk ? static_cast<size_t>(compressed) : kInChunk;
      size_t got = archive.Read(in.data(), want);
      // A short read that gives something is still used; only a read of nothing ends the entry.
      if (got == 0) return ShortRead(archive);
      compressed -= got;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    int r = inflate(&z, Z_NO_FLUSH);
    // A flag rather than a break, because this last call may have produced output that still has
    // to go to the sink.
    if (r == Z_STREAM_END) ended = true;
    else if (r != Z_OK && r != Z_BUF_ERROR) return EntryDataResult::kBadData;
    // Output goes out before the size test below, so a sink can receive up to one chunk more than
    // the headers promise.
    if (!out.Put(buffer.data(), buffer.size() - z.avail_out)) return EntryDataResult::kSinkFailed;
    // Far more output than the header says: a fault either way, and no reason to read on.
    if (out.total > expected) return EntryDataResult::kWrongSize;
  }
  // Data left behind the end of the deflate stream is not the entry's.
  if (z.avail_in != 0 || compressed != 0) return EntryDataResult::kBadData;
  return EntryDataResult::kSound;
}

}  // namespace

const char* EntryDataResultText(EntryDataResult result) {
  switch (result) {
    case EntryDataResult::kSound: return "sound";
    case EntryDataResult::kReadFailed: return "the archive cannot be read";
    case EntryDataResult::kTruncated: return "the archive ends inside the entry";
    case EntryDataResult::kBadHeader: return "the local header is missing or differs from the central one";
    case EntryDataResult::kBadMethod: return "compression method not supported";
    case EntryDataResult::kBadData: return "the compressed data is damaged";
    case EntryDataResult::kWrongSize: return "the data does not have the size the headers say";
    case EntryDataResult::kWrongCrc: return "the data does not match its CRC-32";
    case EntryDataResult::kSinkFailed: return "the data could not be written";
  }
  return "";
}

EntryDataResult ReadEntryData(ArchiveFile& archive, const ZipEntry& entry, const EntryDataSink& sink) {
  uint8_t h[30];
  archive.Seek(entry.localHeaderOffset);
  if (!archive.ReadExact(h, 30)) return ShortRead(archive);
  // Offset 8 holds the method, 26 the name length and 28 the extra field length. The local sizes
  // and CRC are not compared; the central entry's values are the ones used.
  if (Get32(h) != kLocalHeaderSig || Get16(h + 8) != entry.method ||
      Get16(h + 26) != entry.storedName.size())
    return EntryDataResult::kBadHeader;
  // The local lengths count here, as the local extra field may differ in length from the central
  // one. A header at 1000 with a 5-byte name and 28 extra bytes puts the data at 1063.
  archive.Seek(entry.localHeaderOffset + 30 + Get16(h + 26) + Get16(h + 28));
  if (entry.method != 0 && entry.method != 8) return EntryDataResult::kBadMethod;
  CheckedSink out{sink};
  EntryDataResult r = entry.method == 0
                          ? Stored(archive, entry.compressedSize, out)
                          : Inflated(archive, entry.compressedSize, entry.uncompressedSize, out);
  if (r != EntryDataResult::kSound) return r;
  if (out.total != entry.uncompressedSize) return EntryDataResult::kWrongSize;
  // For an empty entry the register is still 0xFFFFFFFF, and its inverse 0 is the CRC-32 of no
  // data.
  if (~out.reg != entry.crcValue) return EntryDataResult::kWrongCrc;
  return EntryDataResult::kSound;
}

int ReadArchiveEntries(ArchiveFile& archive, RunState& into) {
  into.entries.clear();
  into.sortedEntries.clear();
  return ReadArchiveFrom(into, archive);
}

bool ArchiveReadsBack(const std::string& path, size_t count, const std::vector<std::string>& knownDamaged) {
  int fd = OpenRegularForReading(path);
  if (fd < 0) return false;
  ArchiveFile archive(fd);
  RunState state;
  bool sound = ReadArchiveEntries(archive, state) == 0 && state.entries.size() == count;
  for (const ZipEntry& e : state.entries) {
    if (!sound) break;
    // Skipping is by name, so every entry with a listed name goes unread, though it still counts
    // towards count.
    if (std::find(knownDamaged.begin(), knownDamaged.end(), e.storedName) != knownDamaged.end()) continue;
    sound = ReadEntryData(archive, e, {}) == EntryDataResult::kSound;
  }
  close(fd);
  return sound;
}

int64_t EntryModifiedTime(const ZipEntry& entry) {
  // The timestamp fields come first because an MS-DOS time has two-second steps and depends on the
  // local time zone.
  if (std::optional<int64_t> utc = TimestampOf(entry.centralExtra)) return *utc;
  if (std::optional<int64_t> utc = TimestampOf(entry.localExtra)) return *utc;
  return SecondsOfDosTime(entry.dosDateTime);
}

bool EntryHasUnixMode(const ZipEntry& entry) {
  // A mode of 0 counts as none, even with host byte 3.
  return (entry.versionMadeBy >> 8) == 3 && (entry.externalAttributes >> 16) != 0;
}

bool IsLinkEntry(const ZipEntry& entry) {
  // The host test must come first: other hosts may use the high half differently. On a Unix entry,
  // attributes 0xA1FF0000 give mode 0120777, a link.
  return EntryHasUnixMode(entry) && S_ISLNK(EntryUnixMode(entry));
}

}  // namespace vb
