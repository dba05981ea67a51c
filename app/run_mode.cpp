/*
 * Matches the words against the run modes, the first hit winning.
 */
#include "app/run_mode.h"

#include "platform/unicode_case.h"

namespace vb {

RunMode ChooseRunMode(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h" || a == "-?") return RunMode::Help;
    if (a == "--version") return RunMode::Version;
  }
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  // A quoted argument can bring leading blanks, which would hide the A tested below.
  size_t start = line.find_first_not_of(' ');
  line = start == std::string::npos ? "" : Utf8Upper(line.substr(start));
  if (line.find("/SAGESET") != std::string::npos) return RunMode::ScheduledSettings;
  // Only the beginning counts, so a first word such as "abc" is unattended too.
  if (!line.empty() && (line[0] == 'A' || (line[0] == '/' && line.size() > 1 && line[1] == 'A')))
    return RunMode::Unattended;
  if (line.find("/SAGERUN") != std::string::npos) return RunMode::Unattended;
  return RunMode::Interactive;
}

}  // namespace vb
