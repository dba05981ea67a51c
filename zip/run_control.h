#pragma once
// The engine's one error exit and its normal completion.
#include <string>

#include "zip/run_state.h"

namespace vb {

// Thrown by AbortRun once the run is cleaned up; ZipMain turns it into the result.
struct RunAborted {
  int code;
};

// The error exit: cleans up (the temporary archive deleted, or in grow mode the archive given
// back its directory) and ends the run with the code. Never returns.
[[noreturn]] void AbortRun(RunState& run, int code, const std::string& detail = "");

// Whether the backup run asked for this run to be made afresh (ZipRunRequest).
bool RunIsAfresh(const RunState& run);

// Ends the run with 9 when the backup run has asked for it to be cut short.
void EndIfCutShort(RunState& run);

// Normal completion: the archive's time under -o, the moved files deleted under -m.
void FinishRun(RunState& run);

// A warning: the run goes on and its result stays as it is. It goes to the warning sink when a
// program set one (zip_run.h), else nowhere: the engine reports only its result code.
void ReportWarning(const std::string& text, const std::string& detail);

}  // namespace vb
