/*
 * Turns archives and logs into string vectors that tests can compare, taking entry names from a
 * python3 child's output and log lines from a scan.
 */
#include "tests/e2e/veltback_fixture.h"

#include <algorithm>
#include <sstream>

namespace vbtest {

std::vector<std::string> ArchiveNames(const std::string& archive) {
  CommandResult r = RunCommand({"python3", "-c",
                                "import sys, zipfile\n"
                                "for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()): print(n)",
                                archive});
  std::vector<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    // For "a\r\nb", end is 1 and pos becomes 3; a closing CR LF adds no empty last line.
    pos = end + 2;
  }
  return lines;
}

}  // namespace vbtest
