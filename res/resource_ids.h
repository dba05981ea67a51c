/*
 * Names the numbers by which dialogs, icons, strings and controls are known, so that code refers
 * to them by constant. The control numbers do double duty: the string table uses them as keys for
 * its tool tip texts, which ties a change here to what LoadString finds. A control without an
 * entry there, such as kRestoreBrowse, gets an empty string. Control numbers are grouped by the
 * window they belong to and are distinct within each group, but not across the groups.
 */
#pragma once
// Resource numbers: dialog templates, icons, strings and the controls of every window.

namespace vb::res {

// Dialog templates.
inline constexpr int kAboutBox = 100;
inline constexpr int kBackupPage = 102;
inline constexpr int kZipPage = 129;
inline constexpr int kJobEditor = 139;
inline constexpr int kAutoStart = 142;
inline constexpr int kProgress = 143;
inline constexpr int kAdvancedPage = 148;
inline constexpr int kDiskError = 157;
inline constexpr int kConnectDrive = 170;
inline constexpr int kDisconnectDrive = 171;
inline constexpr int kRestoreDialog = 180;

// Icons.
inline constexpr int kProgramIcon = 135;
inline constexpr int kDiskErrorIcon = 159;
// The animation frames in display order.
inline constexpr int kFrameIcons[8] = {149, 156, 151, 152, 153, 154, 155, 150};

// Strings.
inline constexpr int kAboutMenuText = 101;  // "&About VeltBack ..."
// Listed under the strings, yet no string has this number: LoadString(16) comes back empty. The
// text that goes with the command is kAboutMenuText.
inline constexpr int kAboutCommand = 16;    // the system menu command

// Standard commands and the sheet's controls.
inline constexpr int kIdOk = 1;
// The table holds one text per number, whatever window asks: LoadString(kIdCancel) gives the
// sheet's "Exit the program." even for a Cancel button in another dialog.
inline constexpr int kIdCancel = 2;
inline constexpr int kIdHelp = 9;
inline constexpr int kSheetTab = 12320;
inline constexpr int kApplyNow = 12321;

// Backup page.
inline constexpr int kJobList = 1000;
inline constexpr int kSelectAll = 1004;
inline constexpr int kForceFull = 1008;
inline constexpr int kMaxCounter = 1009;
inline constexpr int kCounter = 1018;
inline constexpr int kScanDrives = 1020;
inline constexpr int kEditJob = 1037;
inline constexpr int kAddJob = 1049;
inline constexpr int kKillJobs = 1050;
inline constexpr int kStartDelay = 1051;
inline constexpr int kAboutButton = 1063;
inline constexpr int kRestoreButton = 1121;

// Zip options page.
inline constexpr int kHiddenSystem = 1013;
inline constexpr int kUseTmpPath = 1015;
inline constexpr int kLevelSlider = 1016;
inline constexpr int kTmpPath = 1017;
inline constexpr int kUpdate = 1023;
inline constexpr int kFreshen = 1024;
inline constexpr int kCopyOnly = 1064;
inline constexpr int kVerifyArchives = 1120;

// Advanced options page.
inline constexpr int kConnect = 1052;
inline constexpr int kDisconnect = 1053;
inline constexpr int kEnableToolTips = 1055;
inline constexpr int kExcludeDirs = 1058;
inline constexpr int kIncludeFiles = 1059;
inline constexpr int kExcludeFiles = 1060;
inline constexpr int kClearArchive = 1061;
inline constexpr int kDirListFile = 1062;

// Job editor.
inline constexpr int kSourceCombo = 1021;
inline constexpr int kDestCombo = 1022;
inline constexpr int kJobCancel = 1044;
inline constexpr int kJobOk = 1045;
inline constexpr int kPathLabel = 1056;
inline constexpr int kAddPath = 1057;

// Autostart countdown.
inline constexpr int kRemaining = 1039;
inline constexpr int kCountStart = 1040;
inline constexpr int kCountExit = 1041;
inline constexpr int kCountInteractive = 1046;

// Progress report.
inline constexpr int kReportList = 1029;
inline constexpr int kCurrentPath = 1030;
inline constexpr int kCurrentJob = 1031;
inline constexpr int kElapsed = 1038;
// Equal to kIncludeFiles on the Advanced options page, so 1059 identifies a control only together
// with its window. LoadString(1059) gives the text about including files; the string table cannot
// hold a second text for the animation under the same number.
inline constexpr int kAnimation = 1059;

// Disk Error dialog.
inline constexpr int kDiskMessage = 1065;

// About box.
inline constexpr int kAboutVersion = 1100;
inline constexpr int kAboutLog = 1101;

// Connect and Disconnect dialogs.
inline constexpr int kMapLetter = 1110;
inline constexpr int kMapFolder = 1111;
inline constexpr int kMapBrowse = 1112;
inline constexpr int kMappedList = 1113;

// Restore dialog.
inline constexpr int kRestoreJob = 1130;
inline constexpr int kRestoreTree = 1131;
inline constexpr int kRestoreFiles = 1132;
inline constexpr int kRestoreOriginal = 1133;
inline constexpr int kRestoreElsewhere = 1134;
inline constexpr int kRestoreFolder = 1135;
inline constexpr int kRestoreBrowse = 1136;
inline constexpr int kRestoreOverwrite = 1137;
inline constexpr int kRestoreStart = 1138;
inline constexpr int kRestoreAbort = 1139;
inline constexpr int kRestoreStatus = 1140;

}  // namespace vb::res
