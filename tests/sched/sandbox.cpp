/*
 * Builds a throwaway user whose scheduler tools are shell scripts, and runs the probe program as
 * that user. The constructor lays out the folders, scripts and program copies; Start then launches
 * the probe with the environment that Options assembles. The scripts and the C++ side meet only in
 * the state folder: marker files there steer what a script answers, and the logs and files it
 * leaves are what Log, Files and Snapshot read back.
 */
#include "tests/sched/sandbox.h"

#include "platform/log_location.h"
#include "sched/program_trust.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vbtest {
namespace {

// Each call is logged before any check, so refused calls show up in the log too. Marker files pick
// the behaviour, and detached is tested before stuck. The unit name is the fourth argument of
// enable and disable: "--user enable X a.timer" leaves an empty file enabled-a.timer in the state
// folder, provided that the unit file exists below HOME.
const char* kSystemctl = R"sh(#!/bin/sh
echo "$*" >> "$STANDIN_STATE/systemctl.log"
if [ ! -e "$STANDIN_STATE/systemd-up" ]; then
  echo "Failed to connect to bus: No medium found" >&2
  exit 1
fi
[ "$1" = --user ] || exit 1
if [ -e "$STANDIN_STATE/detached" ]; then
  # A manager that does not answer, from a tool that has let go of its output.
  exec >&- 2>&-
  /bin/sleep 40
  : > "$STANDIN_STATE/answered"
  exit 0
fi
if [ -e "$STANDIN_STATE/stuck" ] && [ "$2" != show-environment ]; then
  exec /bin/sleep 40  # a manager that answers its bus but carries nothing out
fi
case "$2" in
  show-environment)
    # What a session imported into the manager's environment shows here, but moves no folder.
    echo "HOME=$HOME"
    [ -f "$STANDIN_STATE/imported-config" ] && echo "XDG_CONFIG_HOME=$(/bin/cat "$STANDIN_STATE/imported-config")"
    exit 0 ;;
  show)
    if [ "$4 $5" = "--property=NextElapseUSecRealtime --value" ]; then
      # The manager's answer for a timer: its next elapse while it is enabled, else none.
      if [ -e "$STANDIN_STATE/enabled-$3" ]; then echo "Fri 2027-01-01 08:00:00 UTC"; else echo "n/a"; fi
      exit 0
    fi
    [ "$3 $4" = "--property=UnitPath --value" ] || exit 1
    r=/run/user/4242/systemd
    echo "$HOME/.config/systemd/user.control $r/user.control $r/transient $r/generator.early $HOME/.config/systemd/user /etc/xdg/systemd/user /etc/systemd/user $r/user /run/systemd/user $r/generator $HOME/.local/share/systemd/user /usr/lib/systemd/user $r/generator.late" ;;
  daemon-reload) ;;
  enable)
    # The manager started with HOME and no XDG_CONFIG_HOME of its own: it reads HOME's .config.
    [ ! -e "$STANDIN_STATE/enable-fails" ] && [ -f "$HOME/.config/systemd/user/$4" ] || exit 1
    : > "$STANDIN_STATE/enabled-$4" ;;
  disable) /bin/rm -f "$STANDIN_STATE/enabled-$4" ;;
  *) exit 1 ;;
esac
)sh";

// exec replaces the shell, so the final exit 1 is reached only for arguments other than -l and -.
// Writing through - replaces the whole table.
const char* kCrontab = R"(#!/bin/sh
echo "$*" >> "$STANDIN_STATE/crontab.log"
case "$1" in
  -l)
    if [ ! -f "$STANDIN_STATE/crontab" ]; then echo "no crontab for tester" >&2; exit 1; fi
    exec /bin/cat "$STANDIN_STATE/crontab" ;;
  -) exec /bin/cat > "$STANDIN_STATE/crontab" ;;
esac
exit 1
)";

void WriteScript(const std::string& path, const char* text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

// A sandbox where no trusted folder is known lies in the temporary folder: what it schedules
// fails there, and says why.
std::string SandboxBase() {
  std::string base = TrustedTestBase();
  if (!base.empty()) return base;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

// Has side effects: a candidate folder is created before it is judged, since the check needs an
// existing path, and it stays even when it is refused.
std::string TrustedTestBase() {
  const char* home = std::getenv("HOME");
  for (const std::string& base : {std::string(VELTBACK_BINARY_DIR) + "/sandboxes",
                                  home && home[0] == '/' ? std::string(home) + "/.cache/veltback-tests" : ""}) {
    // An unset or relative HOME gives an empty entry.
    if (base.empty()) continue;
    MakeDirs(base);
    // A permissive umask could leave the new folder group-writable, which the trust check refuses.
    chmod(base.c_str(), 0755);
    if (vb::ProgramTrustProblem(base).empty()) return base;
  }
  return "";
}

std::string OwnProgramProblem() { return vb::ProgramTrustProblem(vb::ProgramPath()); }

// dir_ is declared after the public strings, so these are filled in here, once it exists, and not
// by member initialisers.
Sandbox::Sandbox(Scheduler scheduler) : dir_(SandboxBase()) {
  home = dir_ / "home";
  state = dir_ / "state";
  tools = dir_ / "tools";
  units = home + "/.config/systemd/user";
  store = home + "/.local/share/sage";
  runs = state + "/runs";
  for (const std::string& d : {home, state, tools, dir_ / "run"}) MakeDirs(d);
  chmod((dir_ / "run").c_str(), 0700);
  WriteScript(tools + "/systemctl", kSystemctl);
  // With kNeither the systemctl script is still there but fails for want of systemd-up, and no
  // crontab is found on PATH.
  if (scheduler != kNeither) WriteScript(tools + "/crontab", kCrontab);
  if (scheduler == kSystemd) WriteFile(state + "/systemd-up", "");
  MakeDirs(dir_ / "bin");
  probe = dir_ / "bin/sched_probe";
  // Copied, not linked: the trust check refuses a symbolic link.
  std::filesystem::copy_file(SCHED_PROBE, probe);
  std::filesystem::copy_file(SAGE_LIBRARY, dir_ / "bin/libsage.so");
}

// The link is made even if its target is missing, so callers check for the real tool first.
void Sandbox::AddSystemdAnalyze(bool refusing) {
  if (refusing)
    WriteScript(tools + "/systemd-analyze",
                "#!/bin/sh\necho \"$*\" >> \"$STANDIN_STATE/systemd-analyze.log\"\n"
                "echo \"$4: Unit configuration has fatal error, unit will not be started.\" >&2\nexit 1\n");
  else
    std::filesystem::create_symlink("/usr/bin/systemd-analyze", tools + "/systemd-analyze");
}

// PATH holds the tools folder alone, which is why the scripts call cat, rm and sleep by full path.
std::map<std::string, std::string> Sandbox::Env() const {
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"XDG_STATE_HOME", home + "/.local/state"},
          {"XDG_RUNTIME_DIR", dir_ / "run"},
          {"PATH", tools},
          {"STANDIN_STATE", state},
          {"PROBE_RUNS", runs}};
}

CommandOptions Sandbox::Options(const std::map<std::string, std::string>& extra) const {
  CommandOptions options;
  options.env = Env();
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.unsetEnv = {"VELTBACK_SAGE", "VELTBACK_CONFIG", "VELTBACK_DRIVES", "VELTBACK_LOG", "DISPLAY",
                      "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LD_LIBRARY_PATH"};
  // A variable passed in extra must not also stand on the list of those to unset.
  for (const auto& [name, value] : extra) std::erase(options.unsetEnv, name);
  options.workDir = home;
  return options;
}

CommandResult Sandbox::Start(const std::map<std::string, std::string>& extra,
                             const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {probe};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, Options(extra));
}

std::string Sandbox::Log(const std::string& tool) const {
  std::string path = state + "/" + tool + ".log";
  return Exists(path) ? ReadFile(path) : "";
}

// Returns bare names, sorted because directory order is unspecified. A missing folder gives an
// empty list, and an empty suffix matches every entry.
std::vector<std::string> Sandbox::Files(const std::string& dir, const std::string& suffix) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Modification time and inode are recorded beside the content, so a file rewritten with identical
// bytes still differs between two snapshots.
std::map<std::string, std::string> Sandbox::Snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    std::string name = entry.path();
    // Logs grow with each tool call, even one that only looks.
    if (!entry.is_regular_file() || name.ends_with(".log")) continue;
    struct stat st;
    stat(name.c_str(), &st);
    files[name] = ReadFile(name) + "|mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + "|ino " + std::to_string(st.st_ino);
  }
  return files;
}

}  // namespace vbtest
