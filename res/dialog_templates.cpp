// The dialog templates of every window, positions in dialog units (x, y, width, height).
#include "res/dialog_template.h"
#include "res/resource_ids.h"

namespace vb::res {
namespace {

// Short name for the id that frames, fixed labels and plain icons share, which keeps the rows
// below readable. Since many controls of one window carry it, a search by this id cannot tell them
// apart. A control that code has to find needs an id of its own, as the labels kRemaining,
// kCurrentJob and kDiskMessage have.
constexpr int S = kStaticId;
using K = Kind;

// Each row gives id, kind, text, x, y, width and height, then optionally style and icon. The
// values are matched by position, so an Icon row must write kNone before its icon id. Positions
// count from the window's corner, not from the enclosing frame: the " Jobs : " frame spans 7 to
// 152 across and 5 to 137 down, and kJobList at 13, 15 lies inside it. Moving a frame therefore
// means moving its controls as well. Control ids such as kIdOk and kIdCancel recur in several
// windows, so they identify a control only within its own template; in kProgress, kIdCancel is the
// Abort button.
const DialogTemplate kTemplates[] = {
    {kBackupPage, "Backup", 300, 170, {
        {S, K::GroupBox, " Jobs : ", 7, 5, 145, 132},
        {kJobList, K::ListBox, "", 13, 15, 132, 71, kMultiSelect},
        {kEditJob, K::PushButton, "&Edit Job", 13, 93, 35, 14},
        {kAddJob, K::PushButton, "&Add Job", 62, 93, 35, 14},
        {kKillJobs, K::PushButton, "&Kill Job(s)", 111, 93, 34, 14},
        {kScanDrives, K::PushButton, "&Scan Drives", 13, 115, 56, 14},
        {kSelectAll, K::PushButton, "Se&lect All", 88, 115, 57, 14},
        {S, K::Label, "Incremental Backups Counter:", 156, 14, 98, 8},
        {kCounter, K::Edit, "", 259, 11, 31, 14, kDisabled},
        {S, K::Label, "&Number of Backups before Full:", 156, 37, 100, 8},
        {kMaxCounter, K::Edit, "", 259, 35, 31, 13},
        {kForceFull, K::CheckBox, "&Force FULL backup", 156, 55, 76, 10},
        {S, K::Label, "&Delay to Autostart:", 157, 75, 59, 8},
        {kStartDelay, K::Edit, "", 217, 72, 14, 14, kDigitsOnly},
        {S, K::Label, "Seconds", 235, 75, 29, 8},
        {kAboutButton, K::PushButton, "A&bout ...", 256, 115, 34, 14},
        {S, K::Label, "Select the Backup Jobs you want to execute and press Start.", 49, 153, 194, 8},
    }},
    {kZipPage, "ZIP Compressor", 300, 170, {
        {kCopyOnly, K::CheckBox, "&Copy only (don't create ZIP archives)", 22, 9, 168, 10},
        {S, K::GroupBox, " Zip Options ", 7, 22, 286, 126},
        {S, K::GroupBox, "&Archive Mode", 12, 33, 156, 36},
        {kUpdate, K::RadioButton, "&Update (only changed OR new files)", 21, 43, 136, 10, kGroup},
        {kFreshen, K::RadioButton, "&Freshen (only changed files)", 21, 54, 132, 10},
        {kHiddenSystem, K::CheckBox, "&Include System/Hidden files", 22, 75, 124, 10},
        {kUseTmpPath, K::CheckBox, "Use &Special Path for tmp files", 22, 91, 124, 10},
        {S, K::Label, "&Path:", 151, 91, 18, 8},
        {kTmpPath, K::Edit, "", 175, 89, 108, 12, kDisabled},
        {S, K::Label, "Compression &Level:", 30, 115, 62, 8},
        {kLevelSlider, K::Trackbar, "", 96, 110, 132, 25},
        {S, K::Label, "Min", 101, 132, 12, 8},
        {S, K::Label, "Max", 214, 132, 14, 8},
        {S, K::Label, "Change the ZIP compressor options and press Apply.", 65, 153, 168, 8},
    }},
    {kAdvancedPage, "Advanced Options", 300, 170, {
        {S, K::GroupBox, " Backup ", 7, 3, 286, 104},
        {S, K::Label, "NOTE: Separate more specifiers names with ';'.", 111, 9, 148, 8},
        {S, K::Label, "&Exclude directories:", 12, 23, 70, 8},
        {kExcludeDirs, K::Edit, "", 86, 20, 202, 14},
        {S, K::Label, "Global File &include:", 12, 42, 70, 8},
        {kIncludeFiles, K::Edit, "", 86, 39, 202, 14},
        {S, K::Label, "Global File E&xclude:", 12, 61, 70, 8},
        {kExcludeFiles, K::Edit, "", 86, 58, 202, 14},
        {kClearArchive, K::CheckBox,
         "Clear the file &archive attribute after the file is inserted into the backup archive",
         12, 79, 276, 10},
        {kDirListFile, K::CheckBox, "Create a directory &list file for each source directory", 12, 91,
         276, 10},
        {S, K::GroupBox, " Network Drives ", 7, 109, 177, 54},
        {kConnect, K::PushButton, "&Connect ...", 12, 122, 50, 14},
        {kDisconnect, K::PushButton, "&Disconnect ...", 12, 142, 50, 14},
        {S, K::Label, "WARNING:", 101, 118, 44, 8},
        {S, K::Label, "Consult your network administrator", 69, 129, 112, 8},
        {S, K::Label, "before to use these options !", 70, 138, 110, 8},
        {kEnableToolTips, K::CheckBox, "Enable Tool Tips &Help", 191, 117, 97, 10},
    }},
    {kJobEditor, "Edit Job", 214, 113, {
        {S, K::Label, "Select the source and the destination drives and press OK.", 4, 4, 186, 8},
        {S, K::Label, "&Source", 3, 28, 24, 8},
        {kSourceCombo, K::ComboBox, "", 46, 25, 98, 76},
        {S, K::Label, "&Destination", 3, 57, 36, 8},
        {kDestCombo, K::ComboBox, "", 46, 54, 98, 71},
        {kPathLabel, K::Label, "&Additional Path: ?:\\BAK_?\\", 3, 89, 93, 8},
        {kAddPath, K::Edit, "", 97, 87, 109, 14},
        {kJobOk, K::DefPushButton, "OK", 155, 24, 50, 14},
        {kJobCancel, K::PushButton, "&Cancel", 155, 53, 50, 14},
    }},
    {kAutoStart, "VeltBackup", 120, 119, {
        {kCountStart, K::PushButton, "&Start", 31, 34, 50, 14},
        {kCountExit, K::PushButton, "E&xit", 31, 62, 50, 14},
        {kCountInteractive, K::PushButton, "&Enter Interactive Mode", 19, 90, 81, 14},
        {S, K::Label, "Time to Autostart:", 12, 12, 56, 8},
        {kRemaining, K::Label, "00 Sec", 76, 12, 24, 8},
    }},
    {kProgress, "VeltBackup Progress Report", 304, 165, {
        {kIdCancel, K::PushButton, "&Abort", 126, 142, 50, 14},
        {S, K::Label, "Updated/Created &List:", 4, 4, 76, 8},
        {kReportList, K::ListBox, "", 4, 16, 296, 84, kHScroll},
        {S, K::Label, "Current Job:", 4, 104, 40, 8, kNoWordWrap},
        {kCurrentJob, K::Label, "?", 52, 104, 247, 8},
        {S, K::Label, "Current Path:", 4, 116, 44, 8},
        {kCurrentPath, K::Label, "?", 52, 116, 248, 8},
        {S, K::Label, "Elapsed time:", 4, 128, 44, 8},
        {kElapsed, K::Label, "00:00", 52, 128, 30, 8},
        {kAnimation, K::Icon, "", 276, 135, 18, 20, kNone, 149},
    }},
    {kDiskError, "Disk Error", 216, 102, {
        {kIdOk, K::DefPushButton, "OK", 45, 81, 50, 14},
        {kIdCancel, K::PushButton, "Cancel", 120, 81, 50, 14},
        {kDiskMessage, K::Label, "", 32, 7, 177, 57},
        {S, K::Icon, "", 9, 9, 18, 20, kNone, kDiskErrorIcon},
    }},
    {kAboutBox, "About VeltBack", 220, 96, {
        {S, K::Icon, "", 9, 9, 18, 20, kNone, kProgramIcon},
        {kAboutVersion, K::Label, "VeltBack Version", 40, 10, 172, 8},
        {S, K::Label, "Velt Cross Backup Utility", 40, 21, 172, 8},
        {S, K::Label, "Log file:", 40, 36, 172, 8},
        {kAboutLog, K::Label, "", 40, 46, 172, 24},
        {kIdOk, K::DefPushButton, "OK", 85, 76, 50, 14},
    }},
    {kConnectDrive, "Connect Drive", 220, 76, {
        {S, K::Label, "&Drive:", 7, 9, 30, 8},
        {kMapLetter, K::ComboBox, "", 40, 7, 40, 100},
        {S, K::Label, "&Folder:", 7, 29, 30, 8},
        {kMapFolder, K::Edit, "", 40, 26, 118, 14},
        {kMapBrowse, K::PushButton, "B&rowse ...", 163, 26, 50, 14},
        {kIdOk, K::DefPushButton, "OK", 54, 54, 50, 14},
        {kIdCancel, K::PushButton, "Cancel", 116, 54, 50, 14},
    }},
    {kDisconnectDrive, "Disconnect Drive", 220, 112, {
        {S, K::Label, "&Drive to disconnect:", 7, 7, 120, 8},
        {kMappedList, K::ListBox, "", 7, 18, 206, 64},
        {kIdOk, K::DefPushButton, "OK", 54, 90, 50, 14},
        {kIdCancel, K::PushButton, "Cancel", 116, 90, 50, 14},
    }},
};

}  // namespace

// The result points into the table itself, so it stays valid while the program runs, must not be
// deleted, and is the same for repeated calls with one id. The table holds vectors and is built
// during static initialisation, so a static object in another source file should not call this
// from its constructor: the table may not exist yet at that point.
const DialogTemplate* FindTemplate(int id) {
  // The loop variable has to be a reference, because its address is returned; with a copy, the
  // pointer would dangle as soon as the function ended. The first match wins, so a second template
  // given the same id would never be found. As long as the ids differ, the order of the templates
  // has no effect on the result.
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return &t;
  // An unknown id is reported by null rather than by an exception or an empty template, so a
  // caller that passes an id not fixed in its own code has to test the result before reading the
  // caption or the controls.
  return nullptr;
}

}  // namespace vb::res
