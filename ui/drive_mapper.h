#pragma once
// Mapping drive letters to folders and unmapping them: what Connect... and Disconnect... do.
#include <string>
#include <utility>
#include <vector>

namespace vb::ui {

// The outcome of a mapping: a code in the style of the system's network dialogs (0 done, 1223
// cancelled) and, for a failure of our own, a sentence for the user.
struct MapOutcome {
  int error = 0;
  std::string message;
};

inline constexpr int kErrorCancelled = 1223;
inline constexpr int kErrorNotConnected = 2250;
inline constexpr int kErrorMapFailed = 1200;  // a failure that the message explains

class DriveMapper {
 public:
  virtual ~DriveMapper() = default;
  virtual std::vector<char> FreeLetters() = 0;
  // The letters the user mapped, with their folders.
  virtual std::vector<std::pair<char, std::string>> Mapped() = 0;
  virtual MapOutcome Map(char letter, const std::string& folder) = 0;
  virtual MapOutcome Unmap(char letter) = 0;
};

// The drive table's own mappings, kept in the settings store's "Drives" section.
DriveMapper& SystemDriveMapper();

}  // namespace vb::ui
