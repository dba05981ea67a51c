#pragma once
// The checks -v runs on each entry of the old archive: what in it looks odd, as warnings.
#include "zip/run_state.h"

namespace vb {

// Reports each oddity of an entry read from a central header (a maker or version this engine
// does not know, flags that differ or are undefined, an unknown method, attributes or disk, extra
// data) as a warning followed by its stored name. Reading goes on whatever it finds.
void ReportEntryDiagnostics(const ZipEntry& entry);

}  // namespace vb
