#pragma once
// One backup job as one line of text: "Backup: C: --> D:, Daily\Office". The same text is the
// stored value, the job list's line and the "Current Job:" line. Its fields are read back by
// position, so the additional path may itself hold ',' characters.
#include <optional>
#include <string>

namespace vb {

struct BackupJob {
  char source = 0;       // the source drive letter
  char destination = 0;  // the destination drive letter
  std::string path;      // the additional path below the destination root, may be empty
};

// "Backup: %s --> %s, %s" from the two drives (a letter and a colon, "C:") and the path. The
// blank after the comma stays when the path is empty.
std::string FormatBackupJob(const std::string& sourceDrive, const std::string& destDrive,
                            const std::string& path);
std::string FormatBackupJob(const BackupJob& job);

// The fields by position: the character two places after the first ':', the character two
// places after the first '>', and everything from two places after the first ','. A missing
// field reads as 0 or as an empty path.
char JobSourceLetter(const std::string& text);
char JobDestinationLetter(const std::string& text);
std::string JobAdditionalPath(const std::string& text);

// The job a text holds, when it is usable: both letters are in place and are letters. A text
// without ':' or '>' where they belong is no job; the run refuses it with a log line.
std::optional<BackupJob> ParseBackupJob(const std::string& text);

}  // namespace vb
