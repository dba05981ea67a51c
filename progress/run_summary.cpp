/*
 * Gathers a run's losses from its log lines and composes the closing line. NoteLogLine recognises
 * a loss by its wording alone, through LossSubject, so a change to a prefix where the lines are
 * written must be made here too. Text then joins the losses with the tallies the engine kept.
 */
#include "progress/run_summary.h"

#include <cstdio>

namespace vb {
namespace {

// The subject of a line that says what was lost: the text after its prefix, up to the " : "
// that begins the reason.
bool LossSubject(const std::string& line, std::string& subject) {
  static const char* const kPrefixes[] = {"Not backed up: ", "Invalid Job: ", "Fatal Error: "};
  for (const char* prefix : kPrefixes) {
    const std::string p = prefix;
    if (line.compare(0, p.size(), p) != 0) continue;
    // For "Not backed up: C:\DATA : denied" the prefix takes 15 characters and " : " is found at
    // 22, so 7 are kept: "C:\DATA". Without a " : " the count becomes huge and substr stops at the
    // end of the line.
    subject = line.substr(p.size(), line.find(" : ", p.size()) - p.size());
    return true;
  }
  // A media prompt answered Skip leaves its directory out: "Disk Error: <headline> <dir> : Skip".
  const std::string disk = "Disk Error: ", skip = " : Skip";
  // A prompt line with another ending is no loss.
  if (line.compare(0, disk.size(), disk) == 0 && line.size() > skip.size() &&
      line.compare(line.size() - skip.size(), skip.size(), skip) == 0) {
    subject = line.substr(disk.size(), line.size() - skip.size() - disk.size());
    return true;
  }
  return false;
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunSummary::NoteLogLine(const std::string& line) {
  std::string subject;
  if (!LossSubject(line, subject)) return;
  ++losses_;
  // Later losses are still counted, but their names are dropped.
  if (named_.size() < kNamedLosses) named_.push_back(subject);
}

std::string RunSummary::Text(const RunTally& tally, RunOutcome outcome,
                             int64_t elapsedSeconds) const {
  std::string text = outcome == RunOutcome::Aborted               ? "Backup aborted"
                     : outcome == RunOutcome::CompletedWithErrors ? "Backup completed with errors"
                                                                  : "Backup completed";
  text += ": " + Count(tally.archivesCreated, "archive", "archives") + " created, " +
          std::to_string(tally.archivesUpdated) + " updated, " +
          std::to_string(tally.archivesUnchanged) + " unchanged";
  if (tally.foldersCopied) text += ", " + Count(tally.foldersCopied, "folder", "folders") + " copied";
  text += "; " + Count(tally.filesBackedUp, "file", "files") + " (" +
          FormatBytes(tally.bytesBackedUp) + ") backed up";
  if (losses_) {
    text += "; " + std::to_string(losses_) + " not backed up (";
    for (size_t i = 0; i < named_.size(); ++i) text += (i ? ", " : "") + named_[i];
    // Five losses A to E give "5 not backed up (A, B, C, ...; see the log)".
    text += losses_ > named_.size() ? ", ...; see the log)" : "; see the log)";
  }
  text += "; " + FormatElapsed(elapsedSeconds) + " elapsed";
  return text;
}

std::string FormatBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 1536 bytes enter as 1.5 and stay KiB; TiB is the last unit, so larger values just grow.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatElapsed(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // The precision .2 pads with zeros; minutes are not folded into hours, so 7500 seconds give
  // "125:00".
  std::snprintf(text, sizeof text, "%2.2lld:%2.2lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace vb
