#pragma once
// The state of one run of the ZIP engine: the options, the old archive's entries, the names
// collected, the temporary archive. One object per run, so that nothing carries over.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_search.h"
#include "platform/file_status.h"
#include "zip/deflate/deflater.h"
#include "zip/zip_run.h"

namespace vb {

class ArchiveOutput;
struct ZipRunRequest;

enum class ZipAction { Add, Update, Freshen, Delete };

constexpr const char* kDefaultStoreSuffixes = ".Z:.zip:.zoo:.arc:.lzh:.arj";

struct RunOptions {
  ZipAction action = ZipAction::Add;
  int level = 6;
  bool storeOnly = false;                          // -0
  // Nothing: -n waits for its word; after the word checks, no list (level 9).
  std::optional<std::string> storeSuffixes = kDefaultStoreSuffixes;
  bool copyOnly = false;                           // -C
  bool clearArchiveAttribute = false;              // -a
  bool hiddenAndSystem = false;                    // -S
  bool tempDirGiven = false;                       // -b
  bool recurse = false;                            // -r
  bool junkPaths = false;                          // -j
  bool dosNames = false;                           // -k
  bool directoryEntries = false;                   // -P
  int lineEnds = 0;                                // -l, -ll
  bool move = false;                               // -m
  bool archiveTimeFromLatest = false;              // -o
  bool grow = false;                               // -g
  int repair = 0;                                  // -F, -FF
  bool entryComments = false;                      // -c
  bool archiveComment = false;                     // -z
  bool testAfter = false;                          // -T
  bool verifyArchive = false;                      // -V: the new archive read back before it is put in place
  bool quiet = false;                              // -q
  int verbose = 0;                                 // -v
};

struct ZipEntry {
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;
  uint32_t crcValue = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint16_t localFlags = 0;
  uint32_t externalAttributes = 0;
  uint64_t localHeaderOffset = 0;
  uint32_t descriptorLength = 0;  // bytes of the data descriptor behind the data, 0 for none
  std::string fileSystemName;  // empty: no file on disk belongs to this entry (ResolveFileSystemNames)
  std::string storedName;
  std::string localExtra;
  std::string centralExtra;
  std::string comment;
  bool selected = false;
  bool removeOnMove = false;
  bool dosStyle = false;
  bool claimed = false;        // a collected file has been matched to this entry
  bool superseded = false;     // a link entry whose name a real directory now holds: it goes
  bool zip64Local = false;     // the local header's sizes stand in a Zip64 block
  std::optional<FileStatus> collected;  // the claiming file's status, taken when it was collected
};

struct FoundName {
  std::string fileSystemName;
  std::string storedName;
  bool dosStyle = false;
  std::optional<FileStatus> collected;  // the file's status, taken when it was collected
};

enum class ArgState { ExpectArchive, ExpectTempDir, ExpectDate, ArchiveNamed, NamesGiven };

struct RunState {
  RunOptions options;

  // The driver's values.
  std::string archiveName;          // after NormalizeArchiveName; "-" for standard output
  bool archiveOnStdout = false;
  std::string tempDir;
  uint32_t sinceDate = 0;
  ArgState state = ArgState::ExpectArchive;
  bool namesFromStdin = false;      // -@ before the archive name
  int abortNesting = 0;
  ZipRunRequest* request = nullptr;  // what the backup run asks beyond the words; may be null

  // Names to add and exclusion patterns.
  std::list<FoundName> foundNames;
  std::vector<std::string> exclusionPatterns;
  std::map<std::string, bool> shortNameVolumes;  // directory: whether it lies on one
  std::string listedDirectory;                   // the directory listed last, and its entries
  std::shared_ptr<const std::vector<FindData>> listing;

  // The old archive, then the new one.
  std::list<ZipEntry> entries;
  std::vector<ZipEntry*> sortedEntries;
  uint64_t preambleLength = 0;
  uint64_t centralStart = 0;
  std::string archiveComment;
  uint64_t outputOffset = 0;

  // The archive pass.
  std::string tempArchiveName;      // set while a temporary archive exists on disk
  int tempLockFd = -1;              // holds the temporary archive's lock while it exists
  int writeError = 0;               // the system's error behind a result of 14, 0 when unknown
  std::unique_ptr<ArchiveOutput> output;
  int oldArchiveFd = -1;
  bool growInPlace = false;
  uint32_t archiveAttributes = 0;   // read in the probe; 0 when not read
  bool attributesRead = false;
  unsigned oldArchiveMode = 0;      // permission bits of the archive being replaced, 0 for none
  std::optional<std::string> oldArchiveDosAttrib;  // its user.DOSATTRIB, where it has one
  bool unreadableFile = false;
  ZipRunTally tally;  // files written and the bytes read for them
  std::unique_ptr<Deflater> deflater;  // made for the run's first deflated entry, then reused

  RunState();
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
};

}  // namespace vb
