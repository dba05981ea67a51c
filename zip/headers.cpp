#include "zip/headers.h"

#include <cerrno>
#include <vector>

#include "platform/file_io.h"
#include "zip/archive_io.h"

namespace vb {

std::string LocalHeaderBytes(const ZipEntry& e) {
  std::string h;
  h.reserve(30 + e.storedName.size() + e.localExtra.size());
  Put32(h, kLocalHeaderSig);
  Put16(h, e.versionNeeded);
  Put16(h, e.localFlags);
  Put16(h, e.method);
  Put32(h, e.dosDateTime);
  Put32(h, e.crcValue);
  Put32(h, static_cast<uint32_t>(e.compressedSize));
  Put32(h, static_cast<uint32_t>(e.uncompressedSize));
  Put16(h, static_cast<uint32_t>(e.storedName.size()));
  Put16(h, static_cast<uint32_t>(e.localExtra.size()));
  h += e.storedName;
  h += e.localExtra;
  return h;
}

int WriteFailureCode(const ArchiveOutput& out, bool copying) {
  int error = out.Error();
  if (IsFullDiskError(error) || (copying && error == EACCES)) return 14;
  return 10;
}

int WriteLocalHeader(const ZipEntry& entry, ArchiveOutput& out) {
  std::string h = LocalHeaderBytes(entry);
  return out.Write(h.data(), h.size()) ? 0 : WriteFailureCode(out);
}

int WriteDataDescriptor(const ZipEntry& e, ArchiveOutput& out) {
  std::string d;
  Put32(d, kDescriptorSig);
  Put32(d, e.crcValue);
  Put32(d, static_cast<uint32_t>(e.compressedSize));
  Put32(d, static_cast<uint32_t>(e.uncompressedSize));
  return out.Write(d.data(), d.size()) ? 0 : WriteFailureCode(out);
}

int WriteCentralHeader(const ZipEntry& e, ArchiveOutput& out) {
  std::string h;
  h.reserve(46 + e.storedName.size() + e.centralExtra.size() + e.comment.size());
  Put32(h, kCentralHeaderSig);
  Put16(h, e.versionMadeBy);
  Put16(h, e.versionNeeded);
  Put16(h, e.flags);
  Put16(h, e.method);
  Put32(h, e.dosDateTime);
  Put32(h, e.crcValue);
  Put32(h, static_cast<uint32_t>(e.compressedSize));
  Put32(h, static_cast<uint32_t>(e.uncompressedSize));
  Put16(h, static_cast<uint32_t>(e.storedName.size()));
  Put16(h, static_cast<uint32_t>(e.centralExtra.size()));
  Put16(h, static_cast<uint32_t>(e.comment.size()));
  Put16(h, e.diskStart);
  Put16(h, e.internalAttributes);
  Put32(h, e.externalAttributes);
  Put32(h, static_cast<uint32_t>(e.localHeaderOffset));
  h += e.storedName;
  h += e.centralExtra;
  h += e.comment;
  return out.Write(h.data(), h.size()) ? 0 : WriteFailureCode(out);
}

int WriteEndRecord(uint64_t count, uint64_t size, uint64_t offset, const std::string& comment,
                   ArchiveOutput& out) {
  std::string r;
  Put32(r, kEndRecordSig);
  Put16(r, 0);
  Put16(r, 0);
  Put16(r, static_cast<uint32_t>(count & 0xFFFF));
  Put16(r, static_cast<uint32_t>(count & 0xFFFF));
  Put32(r, static_cast<uint32_t>(size));
  Put32(r, static_cast<uint32_t>(offset));
  Put16(r, static_cast<uint32_t>(comment.size()));
  r += comment;
  return out.Write(r.data(), r.size()) ? 0 : WriteFailureCode(out);
}

int CopyBytes(ArchiveFile& in, ArchiveOutput& out, uint64_t count) {
  std::vector<uint8_t> buffer(kChunkSize);
  while (count > 0) {
    size_t want = count < kChunkSize ? static_cast<size_t>(count) : kChunkSize;
    size_t got = in.Read(buffer.data(), want);
    if (got == 0) return in.Failed() ? 11 : 2;  // an entry cut short is never copied as whole
    if (!out.Write(buffer.data(), got)) return WriteFailureCode(out, true);
    count -= got;
  }
  return 0;
}

int CopyEntry(RunState& run, ZipEntry& entry, ArchiveFile& in, ArchiveOutput& out) {
  uint64_t headerLength = 30 + entry.storedName.size() + entry.localExtra.size();
  in.Seek(entry.localHeaderOffset);
  entry.localHeaderOffset = run.outputOffset;
  uint64_t count = headerLength + entry.compressedSize + entry.descriptorLength;
  if (run.options.repair >= 2) {
    // The old local header is not trusted: a fresh one from what was read.
    if (int r = WriteLocalHeader(entry, out)) return r;
    in.Seek(in.Position() + headerLength);
    count -= headerLength;
    run.outputOffset += headerLength;
  }
  if (int r = CopyBytes(in, out, count)) return r;
  run.outputOffset += count;
  return 0;
}

}  // namespace vb
