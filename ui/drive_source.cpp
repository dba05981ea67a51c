/*
 * Passes list requests to the engine's drive scanner and looks up the folder behind a letter in
 * the drive table, with an unknown letter giving an empty string.
 */
#include "ui/drive_source.h"

#include "engine/drive_list.h"
#include "platform/drive_table.h"

namespace vb::ui {

std::string DriveSource::FolderOf(char letter) { return DriveRoot(letter).value_or(std::string()); }

namespace {

class ScannedDrives : public DriveSource {
 public:
  bool List(unsigned request, std::vector<std::string>& entries) override {
    entries.clear();
    return ListDrives(entries, request) == 1;
  }
};

}  // namespace

DriveSource& SystemDrives() {
  static ScannedDrives drives;
  return drives;
}

}  // namespace vb::ui
