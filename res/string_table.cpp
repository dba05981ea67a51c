/*
 * Keeps the program's texts in one map from number to string and looks them up for LoadString.
 * Most keys are control numbers from resource_ids.h, so a control's own number leads straight to
 * its tool tip; kAboutMenuText is a plain string number. Every text in the map is non-empty, which
 * lets a caller take an empty result as "no such string".
 */
#include "res/string_table.h"

#include <map>

#include "res/resource_ids.h"

namespace vb::res {
namespace {

// The map is a local static, built on the first call and kept until the program ends. Code that
// runs during the start-up of other globals can therefore call LoadString without depending on the
// order in which source files are initialised, and the language makes the first build happen once
// even with several threads.
const std::map<int, std::string>& Table() {
  // Keys must differ by value, not just by name. A std::map built from a list keeps one entry per
  // key and drops the others without a message, so adding an entry for kAnimation, which is 1059
  // like kIncludeFiles, would not give both controls a text.
  static const std::map<int, std::string> table = {
      {kAboutMenuText, "&About VeltBack ..."},
      // The sheet.
      {kIdOk, "Start the backup for the currently selected Jobs."},
      {kIdCancel, "Exit the program."},
      {kIdHelp, "Show help information on the current context."},
      {kSheetTab, "Select the  Backup, Zip or Advanced options."},
      {kApplyNow, "Update the registry with the current settings."},
      // Backup page.
      {kJobList, "List of the Backup Jobs (double click to edit)."},
      {kSelectAll, "Select all Jobs into the list."},
      {kForceFull, "Perform a full backup recreating all archives."},
      {kMaxCounter, "Enter the maximum number of incremental backups."},
      {kCounter, "The number of remaining incremental backups."},
      {kScanDrives, "Create the Job list from your current disk drives."},
      {kEditJob, "Edit current selected Job."},
      {kAddJob, "Append a new Job to the list."},
      {kKillJobs, "Delete the selected Jobs."},
      {kStartDelay, "Enter here the Delay for the autostart mode."},
      {kAboutButton, "Shows program information"},
      {kRestoreButton, "Restore files from the backup of a Job."},
      // Restore dialog.
      {kRestoreJob, "Select the Job whose backup you want to restore from."},
      {kRestoreTree, "Select the backup folder to restore, with everything below it."},
      {kRestoreFiles, "The files of the selected folder, with size and date."},
      {kRestoreOriginal, "Restore the files where they were backed up from."},
      {kRestoreElsewhere, "Restore the files into another folder."},
      {kRestoreOverwrite, "Choose when a file already there is replaced."},
      {kRestoreStart, "Restore the selected folder."},
      {kRestoreAbort, "Stop the restore after the file in progress."},
      // Job editor.
      {kSourceCombo, "Specify the source disk drive."},
      {kDestCombo, "Specify the destination disk drive."},
      {kJobCancel, "Cancel current Job edit."},
      {kJobOk, "Confirm the current specified Job."},
      {kAddPath, "Insert the addition destination path"},
      // Zip options page.
      {kHiddenSystem, "Include into the archives hidden and system files."},
      {kVerifyArchives,
       "Read each new archive back before it replaces the old one; an archive that does not read back is not put in place."},
      {kUseTmpPath, "Use a specified temporary path instead of default."},
      {kLevelSlider, "Select the compression level."},
      {kTmpPath, "Enter here the custom temporary files path."},
      {kUpdate, "Update zip archives with changed and new files."},
      {kFreshen, "Update zip archives with changed files."},
      // Autostart countdown.
      {kCountStart, "Execute all the backup Jobs."},
      {kCountExit, "Do nothing and Exit the program."},
      {kCountInteractive, "Enter the main program dialog box."},
      // Advanced options page.
      {kConnect, "Map a drive letter to a network connection."},
      {kDisconnect, "Delete a drive letter disconnecting it from the network."},
      {kEnableToolTips, "Enable/Disable these messages."},
      {kExcludeDirs, "Enter the directory names you want to globally exclude."},
      {kIncludeFiles, "For any source directory include these files"},
      {kExcludeFiles, "For any source directory exclude these files."},
      {kClearArchive, "Clear the source file archive attribute when backed up"},
      {kDirListFile, "Create the backup.dir file for every source directory"},
  };
  return table;
}

}  // namespace

// Returns a copy, so the caller may change or keep the string without touching the table.
std::string LoadString(int id) {
  // find leaves the table as it is for an unknown number; operator[] would insert an empty entry
  // and does not compile on a const map.
  auto it = Table().find(id);
  return it == Table().end() ? std::string() : it->second;
}

}  // namespace vb::res
