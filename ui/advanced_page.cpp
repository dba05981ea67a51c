/*
 * Edits the lists of excluded and included names and three switches, and runs the two drive
 * dialogs. DoDataExchange ties the text fields directly to settings_, while the switches pass
 * through members that are loaded from flags_ at the start and copied back on each click. Edits
 * are taken over at once.
 */
#include "ui/advanced_page.h"

#include <QLineEdit>

#include "res/resource_ids.h"
#include "ui/drive_map_dialogs.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

AdvancedPage::AdvancedPage(AdvancedPageSettings& settings, GlobalFlags& flags, DriveMapper& mapper)
    : PropertyPage(kAdvancedPage), settings_(settings), flags_(flags), mapper_(mapper) {
  for (int id : {kExcludeDirs, kIncludeFiles, kExcludeFiles})
    connect(Get<QLineEdit>(id), &QLineEdit::textEdited, this, [this] {
      // textEdited comes only from the user's typing, not from setText, so filling the fields does
      // not mark the page as modified.
      UpdateData(true);
      SetModified(true);
    });
}

void AdvancedPage::DoDataExchange(DataExchange& dx) {
  dx.Check(kEnableToolTips, m_bEnableToolTips);
  dx.Text(kExcludeDirs, settings_.m_strExcludeDirs, 240);
  dx.Check(kClearArchive, m_bClearArchive);
  dx.Text(kExcludeFiles, settings_.m_strExcludeFiles, 240);
  dx.Text(kIncludeFiles, settings_.m_strIncludeFiles, 240);
  dx.Check(kDirListFile, m_bDirListFile);
}

bool AdvancedPage::OnInitDialog() {
  // Loaded before the base call, so that an exchange made there already sees the flags' values.
  m_bEnableToolTips = flags_.g_bEnableToolTips;
  m_bClearArchive = flags_.g_bClearArchiveAttr;
  m_bDirListFile = flags_.g_bCreateDirectoryList;
  PropertyPage::OnInitDialog();
  EnableToolTips(this);
  return true;
}

void AdvancedPage::OnCommand(int id) {
  switch (id) {
    case kEnableToolTips:
      // The member holds the old state until UpdateData(true) has read the box, so the copy into
      // flags_ must come after it.
      UpdateData(true);
      flags_.g_bEnableToolTips = m_bEnableToolTips;
      SetModified(true);
      break;
    case kClearArchive:
      UpdateData(true);
      flags_.g_bClearArchiveAttr = m_bClearArchive;
      SetModified(true);
      break;
    case kDirListFile:
      UpdateData(true);
      flags_.g_bCreateDirectoryList = m_bDirListFile;
      SetModified(true);
      break;
    case kConnect:
      ReportNetworkError(this, ConnectDrive(this, mapper_));
      break;
    case kDisconnect:
      ReportNetworkError(this, DisconnectDrive(this, mapper_));
      break;
  }
}

}  // namespace vb::ui
