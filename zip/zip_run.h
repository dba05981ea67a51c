#pragma once
// The ZIP engine's entry: one run, driven like a command-line program.

#include <cstdint>
#include <string>

namespace vb {

// Splits the command line in place into words and runs ZipMain on them. The exclusion and the
// inclusion list are texts or null. Returns the run's result code (0 .. 18).
int ZipRun(char* commandLine, const char* exclusions, const char* inclusions);

// The run itself: argv[0] is the program word and is not examined.
int ZipMain(int argc, char** argv, const char* exclusions, const char* inclusions);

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

}  // namespace vb
