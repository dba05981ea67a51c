#pragma once
// Drives and settings for the windows' tests.
#include <string>
#include <vector>

#include "engine/backup_settings.h"
#include "modal.h"
#include "ui/drive_mapper.h"

namespace vbtest {

// Drives A: (removable), C:, D: (fixed), F: (CD-ROM) and N: (network) over real folders.
class TestDrives {
 public:
  TestDrives();
  explicit TestDrives(const std::string& table);

 private:
  ScopedEnv env_;
};

// Settings with a few stored jobs, as a user who has used the program would have them.
vb::BackupSettings SettingsWithJobs(int jobs);

// A mapper that remembers what was asked of it and answers with a chosen outcome.
class RecordingMapper : public vb::ui::DriveMapper {
 public:
  std::vector<char> FreeLetters() override { return {'G', 'H'}; }
  std::vector<std::pair<char, std::string>> Mapped() override { return {{'M', "/srv/music"}}; }
  vb::ui::MapOutcome Map(char letter, const std::string& folder) override {
    mapped.push_back(std::string(1, letter) + "=" + folder);
    return answer;
  }
  vb::ui::MapOutcome Unmap(char letter) override {
    unmapped.push_back(letter);
    return answer;
  }

  vb::ui::MapOutcome answer;
  std::vector<std::string> mapped;
  std::vector<char> unmapped;
};

}  // namespace vbtest
