/*
 * Formats a run's head and event lines and passes them to one LogWriter, which Open must have
 * opened first.
 */
#include "progress/backup_log.h"

#include <cstdio>

namespace vb {

bool BackupLog::Open(const std::string& hostPath, bool fullBackup, const std::tm& started) {
  if (!file_.Open(hostPath, fullBackup)) return false;
  if (fullBackup)
    file_.Write("\r\n\r\nVeltBack for Windows 95/NT\r\n\r\n" + std::string(44, '-'));
  char line[96];
  // Numbers are not padded, so five past nine is written as 9:5; tm_mon counts from 0.
  std::snprintf(line, sizeof line, "\r\n\r\nBackup started at %d/%d/%d, %d:%d\r\n\r\n",
                started.tm_mon + 1, started.tm_mday, started.tm_year + 1900, started.tm_hour,
                started.tm_min);
  file_.Write(line);
  return true;
}

void BackupLog::WriteLine(const std::string& text) {
  file_.Write(text);
  file_.Write("\r\n");
}

}  // namespace vb
