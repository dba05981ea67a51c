#pragma once
// The drive lists that the Backup page and the job editor show.
#include <string>
#include <vector>

namespace vb::ui {

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The drives that exist now, in letter order, filtered and formatted as a request of
  // engine/drive_list.h asks. False when the list could not be made.
  virtual bool List(unsigned request, std::vector<std::string>& entries) = 0;
  // The host folder behind a letter ("D:" is /run/media/alice/BACKUP), empty when the letter
  // names none; the drive lists show it as an entry's tool tip.
  virtual std::string FolderOf(char letter);
};

// The drives of the drive table, through the drive scanner.
DriveSource& SystemDrives();

}  // namespace vb::ui
