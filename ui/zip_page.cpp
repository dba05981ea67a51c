/*
 * Ties the controls of the compression page to the settings object it was given. Edits are written
 * to the settings at once and mark the page as modified. The check boxes and the path go through
 * DoDataExchange, while the level is carried by hand: the slider is loaded when the page becomes
 * active and read on each move and when the page is left. Which controls are enabled follows from
 * the settings, so they have to be updated before the rules are applied.
 */
#include "ui/zip_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include "res/resource_ids.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

ZipPage::ZipPage(ZipPageSettings& settings) : PropertyPage(kZipPage), settings_(settings) {
  auto* slider = Get<QSlider>(kLevelSlider);
  slider->setRange(0, 9);
  // Every move by the user, by mouse or keys; loading the position is no move.
  connect(slider, &QSlider::actionTriggered, this, [this, slider] {
    // Qt emits actionTriggered before value() changes; sliderPosition() already holds the new
    // level.
    settings_.m_nLevel = slider->sliderPosition();
    SetModified(true);
    UpdateData(true);
  });
  // textEdited reports only the user's typing, so loading the path does not mark the page as
  // modified.
  connect(Get<QLineEdit>(kTmpPath), &QLineEdit::textEdited, this, [this] {
    SetModified(true);
    UpdateData(true);
  });
}

void ZipPage::DoDataExchange(DataExchange& dx) {
  dx.Text(kTmpPath, settings_.m_strTmpPath, 260);
  dx.Check(kHiddenSystem, settings_.m_bHiddenSystem);
  dx.Check(kVerifyArchives, settings_.m_bVerifyArchives);
  dx.Check(kUseTmpPath, settings_.m_bUseTmpPath);
  dx.Check(kFreshen, settings_.m_bFreshen);
  dx.Check(kUpdate, settings_.m_bUpdate);
  dx.Check(kCopyOnly, settings_.m_bCopyOnly);
}

bool ZipPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  EnableToolTips(this);
  ApplyEnablingRules();
  return true;
}

bool ZipPage::OnSetActive() {
  PropertyPage::OnSetActive();
  auto* slider = Get<QSlider>(kLevelSlider);
  // Blocks the slider's signals until the method returns, so loading the level is not reported as
  // a change.
  const QSignalBlocker quiet(slider);
  slider->setRange(0, 9);
  slider->setTickInterval(1);
  slider->setValue(settings_.m_nLevel);
  ApplyEnablingRules();
  return true;
}

bool ZipPage::OnKillActive() {
  UpdateData(true);
  settings_.m_nLevel = Get<QSlider>(kLevelSlider)->value();
  return true;
}

void ZipPage::OnCommand(int id) {
  switch (id) {
    case kCopyOnly:
      SetModified(true);
      // Reads the check box into the settings first, because ApplyEnablingRules looks only at the
      // settings.
      UpdateData(true);
      ApplyEnablingRules();
      break;
    case kUseTmpPath:
      settings_.m_bUseTmpPath = Get<QCheckBox>(kUseTmpPath)->isChecked();
      Control(kTmpPath)->setEnabled(settings_.m_bUseTmpPath);
      SetModified(true);
      UpdateData(true);
      break;
    case kHiddenSystem:
    case kVerifyArchives:
    case kUpdate:
    case kFreshen:
      SetModified(true);
      UpdateData(true);
      break;
  }
}

// Copy only makes no archives, so it disables all the other options. Otherwise the loop enables
// them all, and the last line then disables the path again unless the temporary path is in use.
void ZipPage::ApplyEnablingRules() {
  const bool archives = !settings_.m_bCopyOnly;
  for (int id : {kUpdate, kFreshen, kHiddenSystem, kVerifyArchives, kUseTmpPath, kTmpPath, kLevelSlider})
    Control(id)->setEnabled(archives);
  if (archives) Control(kTmpPath)->setEnabled(settings_.m_bUseTmpPath);
}

}  // namespace vb::ui
