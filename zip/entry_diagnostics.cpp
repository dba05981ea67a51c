/*
 * Compares the fields of one parsed entry with the values this engine knows and sends a warning
 * for each mismatch. The tests run in a fixed order and do not stop at the first hit, so one entry
 * can give several warnings. Diagnose formats each text, and the entry itself is never changed.
 */
#include "zip/entry_diagnostics.h"

#include <cstdio>
#include <string>

#include "zip/headers.h"
#include "zip/run_control.h"

namespace vb {
namespace {

template <typename... Args>
void Diagnose(const ZipEntry& e, const char* format, Args... args) {
  // snprintf cuts a longer text off at 127 characters instead of overrunning the buffer.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  ReportWarning(text, e.storedName);
}

}  // namespace

void ReportEntryDiagnostics(const ZipEntry& e) {
  // The low byte is the version times ten and the high byte the host: 0x052D gives version 4.5 on
  // system type 5.
  const unsigned made = e.versionMadeBy & 0xFF, host = e.versionMadeBy >> 8;
  if (host != 0 && host != 2 && host != 3 && host != 6)
    Diagnose(e, "made by version %d.%d on system type %d: ", made / 10, made % 10, host);
  // 4.5 is what this engine itself needs for a Zip64 entry.
  const unsigned needed = e.versionNeeded & 0xFF;
  if (needed != 10 && needed != 11 && needed != 20 && needed != 45)
    Diagnose(e, "needs unzip %d.%d on system type %d: ", needed / 10, needed % 10, e.versionNeeded >> 8);
  // Bit 11 (names in UTF-8) is one this engine sets itself.
  if (e.localFlags != e.flags)
    Diagnose(e, "local flags = 0x%04x, central = 0x%04x: ", e.localFlags, e.flags);
  else if ((e.flags & ~kFlagUtf8) > 15)
    Diagnose(e, "undefined bits used in flags = 0x%04x: ", e.flags);
  if (e.method > 8) Diagnose(e, "unknown compression method %u: ", e.method);
  if (e.diskStart != 0) Diagnose(e, "starts on disk %u: ", e.diskStart);
  if (e.internalAttributes > 1) Diagnose(e, "unknown internal attributes = 0x%04x: ", e.internalAttributes);
  // For hosts 2 and 3 the upper bits may be set; for others a value beyond the low byte is
  // reported.
  if (host != 2 && host != 3 && e.externalAttributes > 255)
    Diagnose(e, "unknown external attributes = 0x%08lx: ", static_cast<unsigned long>(e.externalAttributes));
  if (!e.localExtra.empty() || !e.centralExtra.empty()) {
    if (e.localExtra == e.centralExtra)
      Diagnose(e, "has %d bytes of extra data: ", static_cast<int>(e.localExtra.size()));
    else
      Diagnose(e, "local extra (%d bytes) != central extra (%d bytes): ", static_cast<int>(e.localExtra.size()),
               static_cast<int>(e.centralExtra.size()));
  }
}

}  // namespace vb
