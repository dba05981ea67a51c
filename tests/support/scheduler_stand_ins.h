#pragma once
// Stand-ins for systemctl and crontab, for every test that starts veltback: HOME and the XDG
// folders alone do not keep a start out of the machine's crontab. They answer as a machine
// without either scheduler does and note each call in <folder>/calls.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace vbtest {

// Writes the stand-ins into folder (made when missing) and returns the PATH that finds them
// first, then the test's own PATH.
inline std::string SchedulerStandIns(const std::string& folder) {
  MakeDirs(folder);
  const std::string calls = folder + "/calls";
  for (const char* tool : {"systemctl", "crontab"}) {
    const std::string script = folder + "/" + tool;
    WriteFile(script, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> '" + calls +
                          "'\necho \"" + tool + ": no scheduler in tests\" >&2\nexit 1\n");
    chmod(script.c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  return folder + ":" + (path && *path ? path : "/usr/bin:/bin");
}

// What the stand-ins in folder were asked, one call a line; empty when nothing reached them.
inline std::string SchedulerCalls(const std::string& folder) {
  return Exists(folder + "/calls") ? ReadFile(folder + "/calls") : "";
}

}  // namespace vbtest
