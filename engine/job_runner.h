#pragma once
// The body of a backup run: the jobs one after another, each walked depth-first.
#include <string>

#include "engine/directory_stack.h"
#include "engine/run_context.h"

namespace vb {

// Runs the jobs of the run's job list, consuming it from its head. Checks the abort flag between
// directories.
void RunJobs(RunContext& run);

// The top record of a source root: one trailing '\' removed, then split at its last component
// ("C:\" gives sourceParent "C:" and an empty dirName).
DirectoryRecord MakeTopRecord(const std::string& sourceRoot);

// Deletes every file and directory below a DOS directory; the directory itself stays. Never
// follows a link and never crosses into another filesystem. False when an entry could not be
// removed (the entries not yet visited then stay).
bool DeleteTree(const std::string& dosPath);

}  // namespace vb
