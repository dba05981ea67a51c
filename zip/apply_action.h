#pragma once
// Carrying a run out once its words are read: which entries are replaced, added, deleted or
// left alone, then either the files copied (-C) or a whole new archive written to a temporary
// file that afterwards takes the old archive's place.
#include "zip/run_state.h"

namespace vb {

// 0, 12 or 18, or a code through AbortRun.
int ApplyAction(RunState& run);

// Deletes the files moved into the archive (-m) and then their emptied directories.
void DeleteMovedFiles(RunState& run);

}  // namespace vb
