#pragma once
// The binding to the System Agent's library, libsage.so, loaded at run time by name: beside the
// program first, then on the library path. VELTBACK_SAGE names another file, or "none" for no
// agent. The binding holds the library and its ten entry points for the life of the process.
#include <string>

namespace vb {

// Opens a connection with the agent: 0 when it is open; 1 when the library cannot be loaded or
// the agent is not present; -16 when an entry point is missing; else the failure of
// System_Agent_Initialize.
int SystemAgentOpen();

// Ends the connection and releases the library: the result of System_Agent_End, or 0 when the
// library is not loaded.
int SystemAgentClose();

// Adds the task unless the agent already has one of exactly this friendly name (then 1, after
// handing that task back unchanged to System_Agent_Change_Task, so that our agent re-points it
// to this program). Otherwise
// the result of SystemAgentOpen when it fails, else that of SystemAgentClose.
int SystemAgentAddTask(const std::string& program, const std::string& friendlyName);

// True when the agent is installed, that is when its library can be loaded (its entry points are
// not looked at). The library is released again at once.
bool SystemAgentInstalled();

}  // namespace vb
