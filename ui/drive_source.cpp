#include "ui/drive_source.h"

#include "engine/drive_list.h"

namespace vb::ui {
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
