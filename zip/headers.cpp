/*
 * Serializes the ZIP records into strings and hands each to the ArchiveOutput in one write, so a
 * record's length is known before it goes out. The central header's sizes and offset are capped at
 * 32 bits, and CentralExtraOf supplies the full values under the same limit. CopyEntry carries an
 * old entry over through CopyBytes and keeps run.outputOffset in step with what was written. The
 * Write functions do not touch that offset, so their callers must account for the bytes.
 */
#include "zip/headers.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_io.h"
#include "zip/archive_io.h"
#include "zip/extra_fields.h"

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
  // With zip64Local set both sizes become the marker, even small ones; the real values must
  // already be in localExtra, which is written as it stands.
  Put32(h, e.zip64Local ? kMax32Field : static_cast<uint32_t>(e.compressedSize));
  Put32(h, e.zip64Local ? kMax32Field : static_cast<uint32_t>(e.uncompressedSize));
  Put16(h, static_cast<uint32_t>(e.storedName.size()));
  Put16(h, static_cast<uint32_t>(e.localExtra.size()));
  h += e.storedName;
  h += e.localExtra;
  return h;
}

int WriteFailureCode(const ArchiveOutput& out) {
  // Writes go through a buffer, so which write meets a failing medium says nothing: every write
  // that fails is 14, and ZipLastWriteError tells a full medium from another failure.
  return out.Error() != 0 ? 14 : 10;
}

int WriteLocalHeader(const ZipEntry& entry, ArchiveOutput& out) {
  std::string h = LocalHeaderBytes(entry);
  return out.Write(h.data(), h.size()) ? 0 : WriteFailureCode(out);
}

int WriteDataDescriptor(const ZipEntry& e, ArchiveOutput& out) {
  std::string d;
  Put32(d, kDescriptorSig);
  Put32(d, e.crcValue);
  // The width follows the same zip64Local flag as the local header: 24 bytes in all with 64-bit
  // sizes, 16 without.
  if (e.zip64Local) {
    Put64(d, e.compressedSize);
    Put64(d, e.uncompressedSize);
  } else {
    Put32(d, static_cast<uint32_t>(e.compressedSize));
    Put32(d, static_cast<uint32_t>(e.uncompressedSize));
  }
  return out.Write(d.data(), d.size()) ? 0 : WriteFailureCode(out);
}

std::string CentralExtraOf(const ZipEntry& e) {
  // A value equal to kMax32Field counts as too big as well, because in the 32-bit field it would
  // read as the marker.
  const bool bigU = e.uncompressedSize >= kMax32Field, bigC = e.compressedSize >= kMax32Field,
             bigO = e.localHeaderOffset >= kMax32Field;
  // A Zip64 block read from the old archive may hold an old offset: it is made anew, and only
  // for an entry that needs one.
  std::string rest = FindExtra(e.centralExtra, kZip64Tag) ? StripExtras(e.centralExtra, {kZip64Tag}) : e.centralExtra;
  if (!bigU && !bigC && !bigO) return rest;
  std::string block;
  // The block holds only the values that do not fit, in the order ReadZip64 expects. With only the
  // offset at 5 GiB it has 8 data bytes, 12 with its tag and length.
  if (bigU) Put64(block, e.uncompressedSize);
  if (bigC) Put64(block, e.compressedSize);
  if (bigO) Put64(block, e.localHeaderOffset);
  std::string out;
  Put16(out, kZip64Tag);
  Put16(out, static_cast<uint32_t>(block.size()));
  return out + block + rest;
}

int WriteCentralHeader(const ZipEntry& e, ArchiveOutput& out) {
  std::string extra = CentralExtraOf(e);
  std::string h;
  h.reserve(46 + e.storedName.size() + extra.size() + e.comment.size());
  Put32(h, kCentralHeaderSig);
  Put16(h, e.versionMadeBy);
  Put16(h, e.versionNeeded);
  Put16(h, e.flags);
  Put16(h, e.method);
  Put32(h, e.dosDateTime);
  Put32(h, e.crcValue);
  // The cap yields the marker in exactly the cases where CentralExtraOf adds the 64-bit value.
  Put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.compressedSize, kMax32Field)));
  Put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.uncompressedSize, kMax32Field)));
  Put16(h, static_cast<uint32_t>(e.storedName.size()));
  Put16(h, static_cast<uint32_t>(extra.size()));
  Put16(h, static_cast<uint32_t>(e.comment.size()));
  Put16(h, e.diskStart);
  Put16(h, e.internalAttributes);
  Put32(h, e.externalAttributes);
  Put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.localHeaderOffset, kMax32Field)));
  h += e.storedName;
  h += extra;
  h += e.comment;
  return out.Write(h.data(), h.size()) ? 0 : WriteFailureCode(out);
}

// The entry's sizes and localHeaderOffset must be final before this is called: an offset that
// reaches the 32-bit limit later would lengthen the extra field.
uint64_t CentralHeaderLength(const ZipEntry& e) {
  return 46 + e.storedName.size() + CentralExtraOf(e).size() + e.comment.size();
}

int WriteEndRecord(uint64_t count, uint64_t size, uint64_t offset, const std::string& comment,
                   ArchiveOutput& out) {
  std::string r;
  // The limits themselves count as passed, since 0xFFFF and 0xFFFFFFFF are the markers: 65535
  // entries already need the Zip64 records.
  const bool zip64 = count >= 0xFFFF || size >= kMax32Field || offset >= kMax32Field;
  if (zip64) {
    // The Zip64 end record and its locator, right behind the central directory.
    const uint64_t recordOffset = offset + size;
    Put32(r, kZip64EndSig);
    // The record's length without its signature and this field: 56 bytes less 12.
    Put64(r, 44);
    Put16(r, 0x032D);  // made by: version 4.5, Unix
    Put16(r, 45);
    Put32(r, 0);
    Put32(r, 0);
    Put64(r, count);
    Put64(r, count);
    Put64(r, size);
    Put64(r, offset);
    Put32(r, kZip64LocatorSig);
    Put32(r, 0);
    // The locator points to the Zip64 end record, which starts where the central directory ends;
    // size and offset must therefore describe the directory as it was written.
    Put64(r, recordOffset);
    Put32(r, 1);
  }
  Put32(r, kEndRecordSig);
  Put16(r, 0);
  Put16(r, 0);
  Put16(r, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
  Put16(r, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
  Put32(r, static_cast<uint32_t>(std::min<uint64_t>(size, kMax32Field)));
  Put32(r, static_cast<uint32_t>(std::min<uint64_t>(offset, kMax32Field)));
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
    if (!out.Write(buffer.data(), got)) return WriteFailureCode(out);
    // A read may deliver less than was asked for, so only the bytes received are counted off.
    count -= got;
  }
  return 0;
}

int CopyEntry(RunState& run, ZipEntry& entry, ArchiveFile& in, ArchiveOutput& out) {
  // The length comes from the parsed name and extra field, so both must still be as long as in the
  // old archive.
  uint64_t headerLength = 30 + entry.storedName.size() + entry.localExtra.size();
  // The seek must come first, because the next line replaces the old offset with the new one.
  in.Seek(entry.localHeaderOffset);
  entry.localHeaderOffset = run.outputOffset;
  uint64_t count = headerLength + entry.compressedSize + entry.descriptorLength;
  if (run.options.repair >= 2) {
    // The old local header is not trusted: a fresh one from what was read.
    if (int r = WriteLocalHeader(entry, out)) return r;
    // Skips the old header, which is as long as the fresh one. With a 5-byte name, no extra field,
    // 1000 data bytes and a 16-byte descriptor, count falls from 1051 to 1016 and the output
    // offset still grows by 1051.
    in.Seek(in.Position() + headerLength);
    count -= headerLength;
    run.outputOffset += headerLength;
  }
  if (int r = CopyBytes(in, out, count)) return r;
  run.outputOffset += count;
  return 0;
}

}  // namespace vb
