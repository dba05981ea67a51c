#pragma once
// The options of VeltBack as the run reads them: what the three option pages and the three
// program-wide flags hold at run time. Loaded from and saved to the settings store by app/.
#include <string>
#include <vector>

namespace vb {

// Values of the "Backup" section and the autostart delay: the Backup page.
struct BackupPageSettings {
  int m_nStartDelay = 20;              // "Options" "AutoStartDelay", 0 .. 99 on the page
  int m_nMaxCounter = 100;             // "Backup" "MaxCounter", 1 .. 365 on the page
  bool m_bForceFull = false;           // "Backup" "ForceFullBakup"
  std::string m_strCounter = "100";    // "Backup" "Counter", after the counter rule
  std::vector<std::string> m_jobList;  // the jobs the next run executes (BackupJob texts)
  std::vector<std::string> m_jobListBox;  // every line of the job list box, in order
  std::vector<bool> m_jobSelected;     // which lines of the job list box are selected
};

// Values of the "Zip" section: the Zip options page.
struct ZipPageSettings {
  bool m_bCopyOnly = false;       // "CopyFilesOnly"
  bool m_bUpdate = true;          // "Mode" is 0
  bool m_bFreshen = false;        // "Mode" is not 0
  bool m_bHiddenSystem = false;   // "StoreHiddenSysFiles"
  bool m_bUseTmpPath = false;     // "UseTmpPath"
  bool m_bVerifyArchives = false; // "VerifyArchives": each new archive read back before it replaces the old
  int m_nLevel = 6;               // "CompressionLevel", 0 .. 9
  std::string m_strTmpPath;       // "TmpPath"
  int m_nThreads = 0;             // "Threads": compression threads, 0 every usable core
};

// Values of the "Options" section's filters: the Advanced page.
struct AdvancedPageSettings {
  std::string m_strExcludeDirs = "Debug;Release;Recycled;Tmp";  // "ExcludeDirs"
  std::string m_strExcludeFiles;   // "ExcludeFiles"
  std::string m_strIncludeFiles;   // "IncludeFiles"
};

// The three program-wide flags.
struct GlobalFlags {
  bool g_bEnableToolTips = true;       // "Options" "EnableToolTips"
  bool g_bClearArchiveAttr = true;     // "Options" "ClearArchiveAttr"
  bool g_bCreateDirectoryList = true;  // "Options" "CreateDirectoryList"
};

// Everything that persists, in one value.
struct BackupSettings {
  BackupPageSettings backup;
  ZipPageSettings zip;
  AdvancedPageSettings advanced;
  GlobalFlags flags;
};

}  // namespace vb
