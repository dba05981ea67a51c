/*
 * Turns a full destination into one answer: retry, skip or terminate. On a removable drive it
 * prompts until the medium is empty or the user declines; other drives go straight to the repeat
 * check. That check compares the destination with the one remembered in the run, and only a match
 * brings up the too-many-files question.
 */
#include "engine/disk_full.h"

#include <string>

#include "platform/drive_table.h"
#include "platform/drive_type.h"
#include "platform/medium_state.h"

namespace vb {
namespace {

std::string FullPrompt(const std::string& dir) {
  return "The Destination Disk is Full:\n\nPlease insert a new empty and formatted media !\n"
         "Pressing the Cancel button you will skip the current Job:\n\n" + dir + "\n";
}
std::string NotEmptyPrompt(const std::string& dir) {
  return "The destination disk is not Empty:\n\nPlease insert a new empty and formatted media !\n"
         "Pressing the Ignore button you will skip the current Job:\n\n" + dir + "\n";
}
const char kNotReadyPrompt[] =
    "The destination disk is not Ready:\n\nPlease insert a new empty and formatted media !";
std::string TooManyFilesPrompt(const std::string& dir) {
  return "\nThere are too many files into the source directory:\n\n" + dir +
         "\n\nThe resulting output archive could not fit into the\nselected destination drive.\n";
}

// The first line of a prompt that holds text, for the log.
std::string Headline(const std::string& message) {
  // Empty lines are passed over: the too-many-files prompt starts with '\n', so end is 0 at first,
  // pos moves to 1 and the text line after it is returned.
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = message.find('\n', pos);
    if (end == std::string::npos) end = message.size();
    if (end > pos) return message.substr(pos, end - pos);
    pos = end + 1;
  }
  return message;
}

int Ask(RunContext& run, const std::string& message, const char* retry, const char* cancel,
        const std::string& dir) {
  int result = run.DiskPrompt({message, retry, cancel});
  run.AddLogLine("Disk Error: " + Headline(message) + " " + dir + " : " +
                 (result == kIdOk ? retry : cancel));
  return result;
}

}  // namespace

DiskFullAnswer HandleDiskFull(RunContext& run, const DirectoryRecord& record) {
  const std::string dir = record.sourceParent + "\\" + record.dirName;
  const std::string dest = DestinationOf(record);
  const std::string driveRoot = record.destParent.substr(0, 3);  // "D:\\"
  DiskFullAnswer answer = AnswerRetry;

  if (GetDriveType(driveRoot[0]) == kDriveRemovable) {
    std::string message = FullPrompt(dir);
    const char* cancel = "Skip";
    for (;;) {
      if (Ask(run, message, "Retry", cancel, dir) != kIdOk) {
        run.m_lastFullDest = dest;
        run.m_bErrorsFound = true;
        return AnswerSkip;
      }
      MediumState medium = QueryMedium(driveRoot);
      // Only an empty medium leaves the loop; otherwise the next round asks with the text that
      // fits what was found.
      if (medium == MediumState::Empty) break;
      if (medium == MediumState::HoldsFiles) {
        message = NotEmptyPrompt(dir);
        cancel = "Ignore";
      } else {
        message = kNotReadyPrompt;
        cancel = "Terminate";
      }
    }
  }
  // The first time a fixed drive is full, this does not match and AnswerRetry goes back without a
  // prompt. If the retry fills the same destination again, the user decides. The test must precede
  // the assignment below, which would make it match every time.
  if (run.m_lastFullDest == dest) {
    answer = Ask(run, TooManyFilesPrompt(dir), "Retry", "Terminate", dir) == kIdOk
                 ? AnswerRetry
                 : AnswerTerminate;
  }
  run.m_lastFullDest = dest;
  return answer;
}

}  // namespace vb
