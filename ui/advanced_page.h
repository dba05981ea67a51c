#pragma once
// The Advanced Options page: the filters of every source directory, the archive attribute and
// directory list switches, the tool tip switch and the drive letter mappings.
#include "engine/backup_settings.h"
#include "ui/drive_mapper.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

class AdvancedPage : public PropertyPage {
 public:
  AdvancedPage(AdvancedPageSettings& settings, GlobalFlags& flags, DriveMapper& mapper);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;

 private:
  AdvancedPageSettings& settings_;
  GlobalFlags& flags_;
  DriveMapper& mapper_;
  bool m_bEnableToolTips = false;
  bool m_bClearArchive = false;
  bool m_bDirListFile = false;
};

}  // namespace vb::ui
