#include "engine/run_log_text.h"

namespace vb {

std::string NotBackedUpLine(const std::string& path, const std::string& why) {
  std::string shown = path;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return "Not backed up: " + shown + " : " + why;
}

}  // namespace vb
