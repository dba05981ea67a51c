#pragma once
// The per-directory steps of a walk: deciding whether a source directory is backed up (and
// finding its subdirectories), and backing it up with one engine run.
#include <string>

#include "engine/directory_stack.h"
#include "engine/run_context.h"

namespace vb {

// Results of ScanDirectory.
constexpr int kScanSkip = 0;
constexpr int kScanBackUp = 1;
// Results of BackupDirectory.
constexpr int kBackupDone = 0;
constexpr int kBackupDiskFull = 2;
constexpr int kBackupFatal = -1;

// Applies the directory exclusions and the control files, pushes the subdirectories to walk onto
// the run's DirectoryStack and gathers the directory list. kScanBackUp or kScanSkip.
int ScanDirectory(RunContext& run, DirectoryRecord& record);

// Creates the destination directory, runs the engine once for the directory and reports the
// outcome. kBackupDone, kBackupDiskFull, or kBackupFatal (already reported).
int BackupDirectory(RunContext& run, const DirectoryRecord& record);

// Creates every missing directory of a DOS path. 0, or the Win32 error of the level that could
// not be created.
int CreateDirectoryPath(const std::string& dosPath);

// The size of a control file below an open directory (its low 32 bits); 0 when it cannot be
// opened or is no regular file.
uint32_t MarkerFileSize(int dir, const std::string& name);

}  // namespace vb
