#pragma once
// The signals a backup run must outlive, set up by each program before anything else.
namespace vb {

// A file size limit (ulimit -f) makes a write fail with EFBIG, a full destination, instead of
// ending the program in the middle of an archive. Standard output that goes away (a pipe whose
// reader ended, a closed terminal) loses the report lines, never the run: a write there fails
// with EPIPE instead of ending the program in the middle of a backup. The log still holds every
// line.
void IgnoreRunEndingSignals();

}  // namespace vb
