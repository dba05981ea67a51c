#pragma once
// Registration of the program with the System Agent, done by start-up at every start before any
// window is shown.
#include <functional>
#include <string>

namespace vb {

// Shows a registration error: the caption ("SAGE Error") and the text ("System Agent Error Nr.
// -16"). Start-up passes a message box where there is a display and a log line where there is not.
using SageErrorSink = std::function<void(const std::string& caption, const std::string& text)>;

// A line for the run's log only.
using SageNoteSink = std::function<void(const std::string& text)>;

// Describes the program in the agent's registry key once, and adds its scheduled task unless the
// agent already has it; a task that names another program path is re-pointed to this one. Only a
// negative result reaches the error sink; nothing here stops start-up. A program that a schedule
// must not run (ProgramTrustProblem) registers nothing, and the note sink says why.
void SystemAgentRegister(const SageErrorSink& showError, const SageNoteSink& note = {});

// The friendly name of the program's scheduled task.
const char* ScheduledTaskName();

}  // namespace vb
