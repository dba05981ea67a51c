#pragma once
// Reading one entry's data back out of an archive: stored data as it is, deflated data through
// zlib's inflate, in chunks of bounded size whatever the entry's size, with its CRC-32 and its
// size checked against the headers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/run_state.h"

namespace vb {

class ArchiveFile;

enum class EntryDataResult {
  kSound,          // every byte read, size and CRC as the headers say
  kReadFailed,     // the archive could not be read (an I/O error)
  kTruncated,      // the archive ends inside the entry
  kBadHeader,      // no local header where the central directory puts it, or one that differs
  kBadMethod,      // neither stored nor deflated
  kBadData,        // the deflated data is not valid deflate data
  kWrongSize,      // the data gives another size than the headers
  kWrongCrc,       // the data does not match its CRC-32
  kSinkFailed,     // the receiver of the data refused it
};

// A sentence for a result, for the lines that name a fault.
const char* EntryDataResultText(EntryDataResult result);

// Receives the entry's data in order; false stops the reading (kSinkFailed).
using EntryDataSink = std::function<bool(const uint8_t* data, size_t size)>;

// Reads the entry's data from the archive, its local header found at localHeaderOffset. The
// sink may be empty: the data is then only checked.
EntryDataResult ReadEntryData(ArchiveFile& archive, const ZipEntry& entry, const EntryDataSink& sink);

// The archive's entries as its central directory gives them, the structure checked as a run
// checks an old archive. 0, or the engine's code (2 unexpected end, 3 invalid, 4, 11).
int ReadArchiveEntries(ArchiveFile& archive, RunState& into);

// The entry's modification time: the UTC field where the entry has one, else its MS-DOS time as
// local time.
int64_t EntryModifiedTime(const ZipEntry& entry);

// Whether the entry was made on Unix (host byte 3): its mode is then in the high half of the
// external attributes.
bool EntryHasUnixMode(const ZipEntry& entry);
inline unsigned EntryUnixMode(const ZipEntry& entry) { return entry.externalAttributes >> 16; }

// A link entry: made on Unix with S_IFLNK in its mode; its data is the link's target.
bool IsLinkEntry(const ZipEntry& entry);

// Whether the archive (a host path) reads back whole: its structure, `count` entries, and each
// entry's data sound but for the names in `knownDamaged`, which were copied as they were.
bool ArchiveReadsBack(const std::string& path, size_t count, const std::vector<std::string>& knownDamaged);

}  // namespace vb
