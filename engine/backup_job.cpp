/*
 * Turns a backup job into its line of text and reads it back. Parsing finds each field by the
 * first mark before it and checks only that both drives are letters.
 */
#include "engine/backup_job.h"

namespace vb {
namespace {

// In "Backup: C: --> D:, Daily" the first ':' is at 6, so the 'C' at 8 is returned; a text that
// ends too early gives 0, which IsLetter refuses.
char CharTwoAfter(const std::string& text, char mark) {
  size_t at = text.find(mark);
  if (at == std::string::npos || at + 2 >= text.size()) return 0;
  return text[at + 2];
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string FormatBackupJob(const std::string& sourceDrive, const std::string& destDrive,
                            const std::string& path) {
  return "Backup: " + sourceDrive + " --> " + destDrive + ", " + path;
}

std::string FormatBackupJob(const BackupJob& job) {
  return FormatBackupJob(std::string{job.source, ':'}, std::string{job.destination, ':'},
                         job.path);
}

char JobSourceLetter(const std::string& text) { return CharTwoAfter(text, ':'); }

char JobDestinationLetter(const std::string& text) { return CharTwoAfter(text, '>'); }

std::string JobAdditionalPath(const std::string& text) {
  size_t comma = text.find(',');
  // With an empty path the comma at 17 is followed by one blank, so 19 equals the size.
  if (comma == std::string::npos || comma + 2 >= text.size()) return "";
  return text.substr(comma + 2);
}

std::optional<BackupJob> ParseBackupJob(const std::string& text) {
  BackupJob job;
  job.source = JobSourceLetter(text);
  job.destination = JobDestinationLetter(text);
  if (!IsLetter(job.source) || !IsLetter(job.destination)) return std::nullopt;
  job.path = JobAdditionalPath(text);
  return job;
}

}  // namespace vb
