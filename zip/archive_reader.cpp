#include "zip/archive_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <optional>

#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/host_path.h"
#include "platform/test_seams.h"
#include "zip/archive_io.h"
#include "zip/dos_time.h"
#include "zip/entry_diagnostics.h"
#include "zip/extra_fields.h"
#include "zip/headers.h"
#include "zip/name_collection.h"
#include "zip/run_control.h"
#include "zip/stored_names.h"

namespace vb {
namespace {

// Searches forwards from the current position for one of two four-byte signatures. Returns the
// offset of the first found, positioned there; nothing at the end of the file. Each byte is
// looked at once, in the read buffer itself: a search that starts again just after a signature
// it did not want costs only the bytes up to the next one.
std::optional<uint64_t> FindSignature(ArchiveFile& f, uint32_t a, uint32_t b) {
  uint32_t last4 = 0;  // the last four bytes seen, as a little-endian value
  uint64_t seen = 0;
  for (;;) {
    size_t available = 0;
    const uint8_t* bytes = f.Window(&available);
    if (available == 0) return std::nullopt;
    for (size_t i = 0; i < available; ++i) {
      last4 = (last4 >> 8) | (static_cast<uint32_t>(bytes[i]) << 24);
      if (++seen >= 4 && (last4 == a || last4 == b)) {
        f.Consume(i + 1);
        const uint64_t at = f.Position() - 4;
        f.Seek(at);
        return at;
      }
    }
    f.Consume(available);
  }
}

struct Reader {
  RunState& run;
  ArchiveFile& f;
  uint64_t offset = 0;  // the running offset, from the header fields
  bool zip64Local_ = false;  // the entry being read has a Zip64 block in its local header
  bool zip64End_ = false;
  uint64_t zip64Count_ = 0, zip64Size_ = 0, zip64Start_ = 0, zip64EndOffset_ = 0;

  bool ReadSig(uint32_t& sig) {
    uint8_t b[4];
    if (!f.ReadExact(b, 4)) return false;
    sig = Get32(b);
    return true;
  }

  // Sizes of 0xFFFFFFFF in the local header stand in a Zip64 block of the local extra field.
  int ReadLocalZip64(ZipEntry& e) {
    const bool bigU = e.uncompressedSize == kMax32Field, bigC = e.compressedSize == kMax32Field;
    if (!bigU && !bigC) return 0;
    std::optional<std::string_view> block = FindExtra(e.localExtra, kZip64Tag);
    if (!block) return 0;  // no block: the values are what they say
    if (!ReadZip64(*block, {bigU ? &e.uncompressedSize : nullptr, bigC ? &e.compressedSize : nullptr, nullptr})) {
      ReportWarning("bad zip64 extra field for ", e.storedName);
      return 3;
    }
    zip64Local_ = e.zip64Local = true;
    return 0;
  }

  // Takes the CRC and sizes of a descriptor: 16 bytes, or 24 with 64-bit sizes.
  static void TakeDescriptor(ZipEntry& e, const uint8_t* d, bool wide) {
    e.crcValue = Get32(d + 4);
    e.compressedSize = wide ? Get64(d + 8) : Get32(d + 8);
    e.uncompressedSize = wide ? Get64(d + 16) : Get32(d + 12);
    e.descriptorLength = wide ? 24 : 16;
  }

  // The data descriptor of an entry whose local header has sizes 0: the first descriptor
  // signature after the data whose compressed size is exactly the distance to it.
  int FindDescriptor(ZipEntry& e, uint64_t dataStart) {
    f.Seek(dataStart);
    for (;;) {
      std::optional<uint64_t> at = FindSignature(f, kDescriptorSig, kDescriptorSig);
      if (!at) {
        ReportWarning("bad extended local header for ", e.storedName);
        return 3;
      }
      uint8_t d[24] = {};
      size_t got = f.Read(d, 24);
      if (f.Failed()) return 11;
      const uint64_t distance = *at - dataStart;
      // The narrow form first, unless the entry is a Zip64 one.
      for (bool wide : {zip64Local_, !zip64Local_}) {
        if (got < (wide ? 24u : 16u)) continue;
        if ((wide ? Get64(d + 8) : Get32(d + 8)) == distance) {
          TakeDescriptor(e, d, wide);
          return 0;
        }
      }
      f.Seek(*at + 1);
    }
  }

  // In repair mode the list of entries ends where the file ends inside an entry (or a header).
  bool cutShort = false;
  int EndCutShort(uint32_t& sig) {
    cutShort = true;
    sig = 0;
    return 0;
  }

  // The most entries the file can hold: each takes at least a local header with a one-byte name
  // and, unless repairing, a central header with that name again and its share of the end
  // record. An archive that claims more is no archive, so its entries never cost more memory
  // than a small multiple of its size.
  uint64_t MostEntries() const {
    const uint64_t bytes = f.Size() > run.preambleLength ? f.Size() - run.preambleLength : 0;
    return run.options.repair > 0 ? bytes / 31 : (bytes > 22 ? (bytes - 22) / 78 : 0);
  }

  int ReadLocalEntries(uint32_t& sig) {
    const bool repair = run.options.repair > 0;
    const uint64_t mostEntries = MostEntries();
    int number = 0;
    while (sig == kLocalHeaderSig) {
      uint8_t h[26];
      if (!f.ReadExact(h, 26)) {
        if (repair) return EndCutShort(sig);
        return f.ShortReadCode();
      }
      // (One entry is always read, so a short file still says where it ends: 2.)
      if (run.entries.size() > mostEntries) {
        ReportWarning("more entries than the archive's size can hold", "");
        return 3;
      }
      ZipEntry& e = run.entries.emplace_back();
      ++number;
      zip64Local_ = false;
      e.versionNeeded = Get16(h);
      e.localFlags = Get16(h + 2);
      e.method = Get16(h + 4);
      e.dosDateTime = Get32(h + 6);
      e.crcValue = Get32(h + 10);
      e.compressedSize = Get32(h + 14);
      e.uncompressedSize = Get32(h + 18);
      size_t nameLength = Get16(h + 22), extraLength = Get16(h + 24);
      if (nameLength == 0) {
        ReportWarning("zero-length name for entry #", std::to_string(number));
        return 3;
      }
      e.storedName.resize(nameLength);
      e.localExtra.resize(extraLength);
      if (!f.ReadExact(e.storedName.data(), nameLength) || !f.ReadExact(e.localExtra.data(), extraLength)) {
        if (repair) return run.entries.pop_back(), EndCutShort(sig);
        return f.ShortReadCode();
      }
      if (int r = ReadLocalZip64(e)) return r;
      e.localHeaderOffset = offset;
      uint64_t dataStart = offset + 30 + nameLength + extraLength;
      if (e.localFlags & kFlagDescriptor) {
        // -FF trusts no size: the descriptor is searched for even where the header gives one.
        if (e.compressedSize != 0 && run.options.repair < 2) {
          f.Seek(dataStart + e.compressedSize);
          uint8_t d[24];
          const size_t length = zip64Local_ ? 24 : 16;
          if (!f.ReadExact(d, length)) {
            if (repair) return run.entries.pop_back(), EndCutShort(sig);
            return f.ShortReadCode();
          }
          // The descriptor must stand where the local size puts it, and say the same size.
          const uint64_t size = zip64Local_ ? Get64(d + 8) : Get32(d + 8);
          if (Get32(d) != kDescriptorSig || size != e.compressedSize) {
            ReportWarning("extended local header not found for ", e.storedName);
            // A size that puts no descriptor where it points is a damaged header, not an entry
            // whose writing was cut off (that one ends the file, above).
            return 3;
          }
          TakeDescriptor(e, d, zip64Local_);
        } else if (int r = FindDescriptor(e, dataStart)) {
          // An entry whose writing was cut off (a run killed while it appended in place) has no
          // descriptor: a repair keeps every entry before it.
          if (repair && r == 3) return run.entries.pop_back(), EndCutShort(sig);
          return r;
        }
      } else if (run.options.repair >= 2) {
        // The compressed size is not trusted: the data runs up to the next header.
        f.Seek(dataStart);
        std::optional<uint64_t> next = FindSignature(f, kLocalHeaderSig, kCentralHeaderSig);
        e.compressedSize = (next ? *next : f.Size()) - dataStart;
      }
      // Data said to run past the end of the file is cut short; checked before the sum, which a
      // 64-bit size could wrap round to an earlier offset (the same entry read again, forever).
      if (dataStart > f.Size() || e.compressedSize > f.Size() - dataStart) {
        if (repair) return run.entries.pop_back(), EndCutShort(sig);
        return f.ShortReadCode();
      }
      offset = dataStart + e.compressedSize + e.descriptorLength;
      f.Seek(offset);
      if (!ReadSig(sig)) {
        if (repair) return EndCutShort(sig);
        return f.ShortReadCode();
      }
    }
    return 0;
  }

  int ReadCentralDirectory(uint32_t& sig) {
    auto next = run.entries.begin();
    while (sig == kCentralHeaderSig) {
      if (next == run.entries.end()) {
        ReportWarning("extraneous central header signature", "");
        return 3;
      }
      uint8_t c[42];
      if (!f.ReadExact(c, 42)) return f.ShortReadCode();
      ZipEntry& e = *next++;
      size_t nameLength = Get16(c + 24), extraLength = Get16(c + 26), commentLength = Get16(c + 28);
      std::string name(nameLength, '\0');
      std::string extra(extraLength, '\0'), comment(commentLength, '\0');
      if (!f.ReadExact(name.data(), nameLength) || !f.ReadExact(extra.data(), extraLength) ||
          !f.ReadExact(comment.data(), commentLength))
        return f.ShortReadCode();
      uint64_t usize = Get32(c + 20), csize = Get32(c + 16), localOffset = Get32(c + 38);
      const bool bigU = usize == kMax32Field, bigC = csize == kMax32Field, bigO = localOffset == kMax32Field;
      if (bigU || bigC || bigO) {
        if (std::optional<std::string_view> block = FindExtra(extra, kZip64Tag)) {
          if (!ReadZip64(*block, {bigU ? &usize : nullptr, bigC ? &csize : nullptr, bigO ? &localOffset : nullptr})) {
            ReportWarning("bad zip64 extra field for ", e.storedName);
            return 3;
          }
        }
      }
      // Version needed to the name length must agree with the local header (and descriptor),
      // but for flag bits 13 to 15.
      const uint16_t centralFlags = Get16(c + 4);
      if (Get16(c + 2) != e.versionNeeded || (centralFlags & 0x1FFF) != (e.localFlags & 0x1FFF) ||
          Get16(c + 6) != e.method || Get32(c + 8) != e.dosDateTime || Get32(c + 12) != e.crcValue ||
          csize != e.compressedSize || usize != e.uncompressedSize || nameLength != e.storedName.size()) {
        ReportWarning("local and central headers differ for ", e.storedName);
        return 3;
      }
      if (localOffset != e.localHeaderOffset) {
        ReportWarning("local offset in central header incorrect for ", e.storedName);
        return 3;
      }
      if (name != e.storedName) {
        ReportWarning("names in local and central differ for ", e.storedName);
        return 3;
      }
      e.versionMadeBy = Get16(c);
      e.flags = centralFlags;
      e.diskStart = Get16(c + 30);
      e.internalAttributes = Get16(c + 32);
      e.externalAttributes = Get32(c + 34);
      e.dosStyle = (e.versionMadeBy >> 8) == 0;
      e.centralExtra = std::move(extra);
      e.comment = std::move(comment);
      if (run.options.verbose > 0) ReportEntryDiagnostics(e);
      e.selected = false;
      e.removeOnMove = false;
      offset += 46 + nameLength + extraLength + commentLength;
      if (!ReadSig(sig)) return f.ShortReadCode();
    }
    if (next == run.entries.end() && sig == kZip64EndSig) {
      if (int r = ReadZip64End(sig)) return r;
    }
    if (next != run.entries.end() || sig != kEndRecordSig) {
      ReportWarning("missing end signature--probably not a zip file (did you",
                    "remember to use binary mode when you transferred it?)");
      return 3;
    }
    return 0;
  }

  // The Zip64 end of central directory record and its locator, between the central directory
  // and the end record; their counts and offsets stand for those of the end record.
  int ReadZip64End(uint32_t& sig) {
    uint8_t r[52];
    if (!f.ReadExact(r, 52)) return f.ShortReadCode();
    uint64_t recordSize = Get64(r);
    if (recordSize < 44 || recordSize > f.Size()) {
      ReportWarning("zip64 end record invalid", "");
      return 3;
    }
    zip64End_ = true;
    zip64Count_ = Get64(r + 28);  // total entries
    zip64Size_ = Get64(r + 36);
    zip64Start_ = Get64(r + 44);
    f.Seek(offset + 12 + recordSize);
    uint8_t locator[20];
    if (!f.ReadExact(locator, 20)) return f.ShortReadCode();
    if (Get32(locator) != kZip64LocatorSig || Get64(locator + 8) != offset) {
      ReportWarning("zip64 end locator missing", "");
      return 3;
    }
    zip64EndOffset_ = offset;
    offset += 12 + recordSize + 20;
    return ReadSig(sig) ? 0 : f.ShortReadCode();
  }

  int ReadEndRecord(uint64_t centralStart) {
    uint8_t r[18];
    if (!f.ReadExact(r, 18)) return f.ShortReadCode();
    uint16_t disk = Get16(r), centralDisk = Get16(r + 2), onDisk = Get16(r + 4), total = Get16(r + 6);
    uint64_t size = Get32(r + 8), start = Get32(r + 12);
    uint64_t count = onDisk, expected = run.entries.size() & 0xFFFF;
    uint64_t directoryEnd = offset;
    if (zip64End_) {
      count = zip64Count_;
      expected = run.entries.size();
      size = zip64Size_;
      start = zip64Start_;
      directoryEnd = zip64EndOffset_;
    }
    if (disk != 0 || centralDisk != 0 || total != onDisk) ReportWarning("multiple disk information ignored", "");
    if (count != expected) {
      ReportWarning("count in end of central directory incorrect", "");
      return 3;
    }
    if (size + centralStart != directoryEnd) ReportWarning("central directory size is incorrect (made by stzip?)", "");
    if (start != centralStart) {
      ReportWarning("central directory start is incorrect", "");
      return 3;
    }
    run.centralStart = centralStart;
    run.archiveComment.resize(Get16(r + 16));
    if (!f.ReadExact(run.archiveComment.data(), run.archiveComment.size())) return f.ShortReadCode();
    return 0;
  }

  // -F: every entry from its local header alone.
  void CompleteRepairedEntries() {
    FileTimeInfo info;
    FileDosTime(run, run.archiveName, &info, true);
    const bool dos = run.options.dosNames;
    for (ZipEntry& e : run.entries) {
      e.versionMadeBy = dos ? 0x0014 : 0x0314;
      e.dosStyle = dos;
      e.flags = e.localFlags;
      e.centralExtra = e.localExtra;
      e.externalAttributes = dos ? (info.attributes & 0xFF) : info.attributes;
    }
    run.centralStart = offset;
  }
};

// Tells the backup run what the archive's name as given held before the run: the file opened
// under it, else (when the name holds something that is no regular file to read) its status.
void TellArchiveVersion(RunState& run, int fd, const struct stat& opened) {
  if (!run.request) return;
  run.request->archiveLookedFor = true;
  if (fd >= 0) {
    run.request->archiveVersion = std::make_pair(opened.st_ino, opened.st_mtim.tv_sec * 1000000000 + opened.st_mtim.tv_nsec);
    return;
  }
  if (errno == ENOENT || errno == ENOTDIR) return;
  FileStatus st;
  if (GetFileStatus(run.archiveName, st))
    run.request->archiveVersion = std::make_pair(st.inode, st.modified * 1000000000 + st.modifiedNs);
}

}  // namespace

int ReadArchiveFrom(RunState& run, ArchiveFile& file) {
  Reader reader{run, file};
  // Whatever precedes the first header is the preamble.
  file.Seek(0);
  uint32_t sig = 0;
  if (std::optional<uint64_t> first = FindSignature(file, kLocalHeaderSig, kEndRecordSig)) {
    run.preambleLength = *first;
    reader.offset = *first;
    file.Seek(*first);
    reader.ReadSig(sig);
  } else {
    run.preambleLength = file.Size();
  }
  if (int r = reader.ReadLocalEntries(sig)) return r;
  if (run.options.repair > 0) {
    // A list that ends at bytes that are no header, neither cut short nor followed by a central
    // header, is no archive that -F alone should rebuild.
    if (run.options.repair == 1 && !run.options.quiet && !reader.cutShort && sig != kCentralHeaderSig) return 3;
    reader.CompleteRepairedEntries();
  } else {
    uint64_t centralStart = reader.offset;
    if (int r = reader.ReadCentralDirectory(sig)) return r;
    if (int r = reader.ReadEndRecord(centralStart)) return r;
    if (run.preambleLength)
      ReportWarning(run.archiveName, " has a preamble of " + std::to_string(run.preambleLength) + " bytes");
    uint8_t extra;
    if (file.Read(&extra, 1)) ReportWarning("garbage at end of zip file ignored", "");
  }
  BuildSortedIndex(run);
  return 0;
}

int ReadArchive(RunState& run) {
  if (run.oldArchiveFd >= 0) close(run.oldArchiveFd);
  run.oldArchiveFd = -1;
  run.entries.clear();
  run.sortedEntries.clear();
  run.preambleLength = 0;
  run.archiveComment.clear();
  if (run.archiveName.empty() || run.archiveName == "-") return 0;
  // The archive is found without regard to case, as the user typed it or as it lies on disk:
  // the name as typed first, which is what an existing archive usually answers to.
  struct stat opened;
  int fd = OpenRegularForReading(run.archiveName, opened);
  TellArchiveVersion(run, fd, opened);
  if (fd < 0) {
    if (std::optional<std::string> found = FindNameNoCase(run.archiveName)) {
      std::string leaf = found->substr(found->rfind('/') + 1);
      size_t cut = run.archiveName.size() - std::min(leaf.size(), run.archiveName.size());
      if (run.archiveName.compare(cut, std::string::npos, leaf) != 0 &&
          strcasecmp(run.archiveName.c_str() + cut, leaf.c_str()) == 0)
        run.archiveName = run.archiveName.substr(0, cut) + leaf;
    }
    fd = OpenRegularForReading(run.archiveName, opened);
  }
  if (fd < 0) return 0;  // a new archive will be made
  ArchiveFile file(fd, static_cast<uint64_t>(opened.st_size));
  int r = ReadArchiveFrom(run, file);
  // The entries are copied later through this same handle: the name may meanwhile name another
  // file, whose bytes must never be taken for the entries read here.
  if (r == 0 && (!run.entries.empty() || run.preambleLength > 0)) run.oldArchiveFd = fd;
  else close(fd);
  TestStopPoint("archive-read");
  return r;
}

}  // namespace vb
