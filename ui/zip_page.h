#pragma once
// The ZIP Compressor page: copy only, update or freshen, hidden files, the temporary path and
// the compression level.
#include "engine/backup_settings.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

class ZipPage : public PropertyPage {
 public:
  explicit ZipPage(ZipPageSettings& settings);

  bool OnSetActive() override;
  bool OnKillActive() override;
  void ApplyEnablingRules();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;

 private:
  ZipPageSettings& settings_;
};

}  // namespace vb::ui
