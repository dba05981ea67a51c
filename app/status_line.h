#pragma once
// The status line of a run on a terminal, rewritten in place while the run goes on:
// "Job 1/2 | 120 folders, 3400 files | 12.3 MiB read | C:\Docs\Old".
#include <cstddef>
#include <string>

#include "engine/run_context.h"

namespace vb {

// The line for the job `job` of `jobs`, the tally so far and the folder in progress, at most
// `width` - 1 characters (the last column stays free, so that no terminal wraps it): a long
// folder loses its beginning ("...\Deep\Folder"), and the counts their end when even they do not
// fit. Control characters of the folder's name show as '?'.
std::string StatusLineText(size_t job, size_t jobs, const RunTally& tally, const std::string& path,
                           size_t width);

}  // namespace vb
