#pragma once
// CopyFile: one file copied over another so that the destination is always either the old file
// or the whole new one.
#include <atomic>
#include <string>

namespace vb {

// Copies a regular file to the destination name through a new temporary file beside it: the
// bytes written and flushed to disk (fsync), the source's permission bits (never a setuid,
// setgid or sticky bit) and modification time given, then renamed over the destination. The
// copy's owner is the user who runs it. The source is read up to the size it had when it was
// opened, so a file that keeps growing still ends. Returns 0, or the errno of the step that
// failed (EINVAL when the source is not a regular file, ECANCELED when `stop` became true); the
// temporary file never stays behind.
int CopyFile(const std::string& source, const std::string& destination,
             const std::atomic<bool>* stop = nullptr);

}  // namespace vb
