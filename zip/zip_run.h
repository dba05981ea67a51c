#pragma once
// The ZIP engine's entry: one run, driven like a command-line program.

#include <atomic>
#include <cstdint>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_search.h"

namespace vb {

// What the backup run asks of one engine run beyond its command line, and what it hears back.
struct ZipRunRequest {
  // The archive is made afresh from the files, as though there were none: the old one is not
  // read, and the new one takes its place through the temporary archive and a rename. In
  // copy-only mode every file is copied, whatever the copy's time.
  bool afresh = false;
  // Becomes true while the run lasts: the run ends with 9 at the next chunk it reads, its
  // temporary archive dropped and the old archive as it was.
  const std::atomic<bool>* cutShort = nullptr;
  // The entries of the run's current directory as the caller has just listed them (names-only
  // form, see NamesOnlyFindData), or null. The run's names and patterns that expand in that
  // directory take this listing instead of reading the directory again, so that what the caller
  // saw and what the run collects are one listing; a name listed but gone by the time it is
  // collected is met as a name that no longer exists.
  std::shared_ptr<const std::vector<FindData>> listing;
  // The longest name in one component that the current directory's volume takes, as the caller
  // knows it (0: not known, the run asks the system).
  unsigned long nameLimit = 0;
  // Out: whether the run looked for the old archive by its name as given (every run does that is
  // not made afresh), and what it found there before it wrote anything: the file's inode and its
  // modification time in nanoseconds; nothing where no file has that name.
  bool archiveLookedFor = false;
  std::optional<std::pair<ino_t, int64_t>> archiveVersion;
  // Out: the old archive was there and could not be read as an archive.
  bool oldArchiveUnreadable = false;
  // Out, afresh in copy-only mode: the stored names of the files copied.
  std::vector<std::string> copiedNames;
};

// Splits the command line in place into words and runs ZipMain on them. The exclusion and the
// inclusion list are texts or null. Returns the run's result code (0 .. 18).
int ZipRun(char* commandLine, const char* exclusions, const char* inclusions,
           ZipRunRequest* request = nullptr);

// The run itself: argv[0] is the program word and is not examined.
int ZipMain(int argc, char** argv, const char* exclusions, const char* inclusions,
            ZipRunRequest* request = nullptr);

// The system's error (errno) behind the result 14 of the last run on this thread: ENOSPC,
// EDQUOT or EFBIG when the destination is full, another (EIO, ...) when writing failed for some
// other reason; 0 when the run ended otherwise or the cause is not known. The result code is
// 14 either way.
int ZipLastWriteError();

// What one run wrote: the files it put into the archive (or copied, with -C) and the bytes it
// read for them. Entries copied over from the old archive do not count.
struct ZipRunTally {
  uint64_t files = 0;
  uint64_t bytes = 0;
};
// The tally of the last run on this thread, whatever its result (a failed run's files may not
// have reached an archive: the caller looks at the result first).
ZipRunTally LastZipRunTally();

// The fixed message text of a result code.
const char* ZipResultText(int code);

// Where the engine's warnings go ("name not matched: " and the name, "zip warning : could not
// open for reading: " and the file, ...): nowhere until a program sets a sink. The backup run
// sets none; veltzip shows them on standard error. Set it before the first run.
using ZipWarningSink = void (*)(const std::string& text, const std::string& detail);
void SetZipWarningSink(ZipWarningSink sink);

// How many threads compress the entries of a run: 1 (the default) compresses each entry at its
// turn; more compress the small ones ahead on that many threads, every archive byte for byte the
// same. 0 means every core the process may use. For the whole process.
void SetZipThreads(int setting);
int ZipThreads();

// With -V the run reads every unchanged entry back before it copies it into the new archive.
// One whose data no longer matches its CRC (bit rot) is compressed afresh from its file when
// that is unchanged; without one it is copied as it is. The entries of the last run on this
// thread that were found so, taken once.
struct DamagedEntry {
  std::string storedName;
  bool madeAfresh = false;
};
std::vector<DamagedEntry> TakeDamagedEntries();

}  // namespace vb
