#pragma once
// The media prompts after a full destination: a new empty medium on a removable drive, and the
// decision about a directory that overflows the destination twice in a row.
#include "engine/directory_stack.h"
#include "engine/run_context.h"

namespace vb {

enum DiskFullAnswer : int {
  AnswerRetry = 0,      // back the same directory up again
  AnswerTerminate = 1,  // abort the run
  AnswerSkip = 2,       // give the directory up and go on
};

// Asks through the run's DiskPrompt and logs every answer.
DiskFullAnswer HandleDiskFull(RunContext& run, const DirectoryRecord& record);

}  // namespace vb
