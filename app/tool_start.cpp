/*
 * Turns the stored settings into a ToolContext, adds an abort flag that signals set, and passes
 * both to RunToolCommand, whose result is returned.
 */
#include "app/tool_start.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "app/settings_io.h"
#include "platform/log_location.h"
#include "platform/settings_store.h"
#include "restore/tool_command.h"

namespace vb {
namespace {

// At namespace scope because a signal handler receives only the signal number.
std::atomic<bool> g_toolAbort{false};

void RequestAbort(int) { g_toolAbort = true; }

}  // namespace

bool IsToolCommand(const std::vector<std::string>& args) {
  return !args.empty() && IsToolCommandWord(args[0]);
}

int RunToolCommandFromSettings(const std::vector<std::string>& args) {
  // The settings are only read: nothing of them is written back.
  SettingsStore store(SettingsFilePath());
  BackupSettings settings;
  LoadSettings(store, settings);
  ToolContext context;
  context.jobs = settings.backup.m_jobList;
  context.excludeFiles = settings.advanced.m_strExcludeFiles;
  context.includeFiles = settings.advanced.m_strIncludeFiles;
  context.directoryLists = settings.flags.g_bCreateDirectoryList;
  // isatty gives 1 only for a terminal, so progress is off when standard error is redirected to a
  // file.
  context.progress = isatty(STDERR_FILENO) == 1;
  context.abort = &g_toolAbort;
  // Zeroed, so sa_flags lacks SA_RESTART: a signal can make a blocking call fail with EINTR.
  struct sigaction action = {};
  action.sa_handler = RequestAbort;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return RunToolCommand(args, context);
}

}  // namespace vb
