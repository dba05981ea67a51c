#pragma once
// The walk of one job with several directories backed up at once. The walk itself (the scans,
// which find the subdirectories) stays on the run's thread and may run ahead; the directories'
// engine runs go on worker threads; and everything the user or the log sees (the current path,
// report and log lines, fatal errors, prompts) is buffered per directory and shown in the walk's
// order when the directory's turn comes, so that a run shows and writes what a sequential run
// does. A directory that meets a full destination is run again at its turn on the run's thread,
// once the directories in flight have finished, and its prompts come as in a sequential run.
// An abort, a terminate answer or a fatal error drops the directories in flight: each has
// finished its engine run (so every archive is old or new, never mixed), and none is reported.
#include <functional>

#include "engine/directory_stack.h"
#include "engine/disk_full.h"
#include "engine/run_context.h"

namespace vb {

// The sequential steps for one directory that the pipeline falls back on at its turn: its
// backup with the media prompts, as the job runner does it.
using BackUpWithPromptsFn = std::function<int(RunContext& run, const DirectoryRecord& record)>;
// The media prompts after a full destination, as the job runner asks them.
using AskAfterDiskFullFn = std::function<DiskFullAnswer(RunContext& run, const DirectoryRecord& record)>;

// Walks from `first` (the job's top directory) with up to `threads` directories at once.
// Returns when the walk is done (true), aborted or ended by a fatal error (false; the stack is
// then empty).
bool WalkInParallel(RunContext& run, DirectoryRecord first, int threads, const BackUpWithPromptsFn& backUp,
                    const AskAfterDiskFullFn& ask);

}  // namespace vb
