#pragma once
// Our System Agent library, libsage.so: the ten entry points of the agent's interface over a
// real scheduler. Tasks are kept in $XDG_DATA_HOME/sage/tasks; each one is a systemd user timer
// where systemctl --user answers, else a crontab line. The task runs the program that added it
// (the process the library is loaded into) with /SAGERUN, and carries that start's
// VELTBACK_CONFIG and VELTBACK_DRIVES.
//
// Answers: Detect gives 1 for systemd, 2 for cron, 0 when neither answers. The others give 0 for
// success or one of these:
namespace vb::sage {
enum AgentError : int {
  kNotConnected = -1,     // System_Agent_Initialize was not called (or failed)
  kBadRecord = -2,        // not a 1368-byte task record, no friendly name, or a time out of range
  kNoSuchTask = -3,       // no task of that friendly name
  kTaskLocked = -4,       // the task is locked against change and removal
  kStoreFailed = -5,      // the agent's store cannot be written
  kScheduleFailed = -6,   // systemctl or crontab refused the schedule
  kAgentBusy = -7,        // another program holds the agent's connection
  kNoScheduler = -8,      // neither systemd nor cron answers
  kTaskExists = -9,       // a task of that friendly name exists already
  kUntrustedProgram = -10,  // the calling program lies where others could replace it
};
}  // namespace vb::sage
