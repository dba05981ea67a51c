/*
 * Implements DriveMapper on top of the platform's drive table: TableMapper passes each request on,
 * and OutcomeOf turns the table's result into the codes and messages that the dialogs work with.
 */
#include "ui/drive_mapper.h"

#include "platform/drive_table.h"

namespace vb::ui {
namespace {

MapOutcome OutcomeOf(MapResult result) {
  switch (result) {
    case MapResult::kOk:
      return {};
    case MapResult::kNotMapped:
      return {kErrorNotConnected, {}};
    default:
      // The remaining failures share one code, so only the message tells them apart.
      return {kErrorMapFailed, MapResultMessage(result)};
  }
}

class TableMapper : public DriveMapper {
 public:
  std::vector<char> FreeLetters() override { return FreeDriveLetters(); }
  std::vector<std::pair<char, std::string>> Mapped() override {
    std::vector<std::pair<char, std::string>> mapped;
    for (const Drive& d : MappedDrives()) mapped.emplace_back(d.letter, d.root);
    return mapped;
  }
  MapOutcome Map(char letter, const std::string& folder) override {
    return OutcomeOf(MapDrive(letter, folder));
  }
  MapOutcome Unmap(char letter) override { return OutcomeOf(UnmapDrive(letter)); }
};

}  // namespace

DriveMapper& SystemDriveMapper() {
  static TableMapper mapper;
  return mapper;
}

}  // namespace vb::ui
