// The run driver: the words of a command line read in order, the checks made before any archive
// work, then the action.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "zip/apply_action.h"
#include "zip/archive_reader.h"
#include "zip/dos_time.h"
#include "zip/name_collection.h"
#include "zip/run_control.h"
#include "zip/stored_names.h"
#include "zip/zip_run.h"

namespace vb {
namespace {

// -@: names read from standard input, each collected.
void CollectStdinNames(RunState& run) {
  std::string name;
  int error = 0;
  while (ReadInputName(name, error)) CollectListedName(run, name);
  if (error) AbortRun(run, error, error == 16 ? "a name too long on standard input" : "standard input");
}

void SetAction(RunState& run, ZipAction action) {
  if (run.options.action != ZipAction::Add) AbortRun(run, 16, "a second action");
  run.options.action = action;
}

// The archive goes to standard output ("-" in place of an archive name).
void EnterStdoutMode(RunState& run) {
  if (isatty(STDOUT_FILENO)) AbortRun(run, 16, "the archive would go to a terminal");
  run.archiveName = "-";
  run.archiveOnStdout = true;
  // A word left waiting for its value ("x.zip -t") sends the archive here after an archive was
  // named and read: that one is not the archive written, so none of its entries is copied.
  run.entries.clear();
  run.sortedEntries.clear();
  run.preambleLength = 0;
  run.archiveComment.clear();
  if (run.oldArchiveFd >= 0) close(run.oldArchiveFd);
  run.oldArchiveFd = -1;
  if (run.namesFromStdin) AbortRun(run, 16, "-@ with the archive on standard output");
}

// Reads "mmddyy" as the since date.
void SetSinceDate(RunState& run, const char* word) {
  int month = 0, day = 0, year = 0;
  if (std::sscanf(word, "%2d%2d%2d", &month, &day, &year) != 3 || month < 1 || month > 12 || day < 1 || day > 31)
    AbortRun(run, 16, word);
  year += year < 80 ? 2000 : 1900;
  run.sinceDate = DosTimeOf(year, month, day, 0, 0, 0);
}

// Pieces of an exclusion or inclusion list, cut at every ';', blank and ','.
template <typename F>
void ForEachPiece(const char* list, F f) {
  if (!list) return;
  std::string text = list;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("; ,", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) f(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

void NameWord(RunState& run, const char* word, const char* exclusions, const char* inclusions) {
  ForEachPiece(exclusions, [&](const std::string& p) { AddExclusionPattern(run, p); });
  ForEachPiece(inclusions, [&](const std::string& p) { CollectListedName(run, p); });
  if (word[0] == '@') {
    if (int r = ReadListFile(word + 1, [&](const std::string& line) { CollectListedName(run, line); }))
      AbortRun(run, r, word + 1);
  } else {
    CollectByAction(run, word);
  }
  run.state = ArgState::NamesGiven;
}

void PlainWord(RunState& run, const char* word, const char* exclusions, const char* inclusions) {
  if (!run.options.storeSuffixes) {
    run.options.storeSuffixes = word;
    return;
  }
  switch (run.state) {
    case ArgState::ExpectArchive:
      run.archiveName = NormalizeArchiveName(word);
      // A run made afresh never reads the old archive: it only takes its place at the end.
      if (!run.request || !run.request->afresh) {
        if (int r = ReadArchive(run)) {
          if (run.request && r != 4) run.request->oldArchiveUnreadable = true;
          AbortRun(run, r, run.archiveName);
        }
      }
      run.state = ArgState::ArchiveNamed;
      if (run.namesFromStdin) CollectStdinNames(run);
      break;
    case ArgState::ExpectTempDir:
      run.tempDir = word;
      run.state = ArgState::ExpectArchive;
      break;
    case ArgState::ExpectDate:
      SetSinceDate(run, word);
      run.state = ArgState::ExpectArchive;
      break;
    case ArgState::ArchiveNamed:
    case ArgState::NamesGiven:
      NameWord(run, word, exclusions, inclusions);
      break;
  }
}

// A group of option letters; returns true when the run ends here (help and licence letters).
// -x takes the rest of its word and ends the group: at the end of a word it is an empty
// pattern (and -x@ an empty file name), never the next word, which stays the archive or a name.
bool OptionGroup(RunState& run, const char* word) {
  RunOptions& o = run.options;
  for (const char* p = word + 1; *p; ++p) {
    switch (*p) {
      case '0':
        o.storeOnly = true;
        o.level = 0;
        break;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        o.level = *p - '0';
        break;
      case '?': case 'h': case 'H': case 'L':
        FinishRun(run);
        return true;
      case '@':
        // Before the archive is named (-b or -t may still wait for their word) the names wait
        // for it, so that they meet the old archive's entries.
        if (run.state != ArgState::ArchiveNamed && run.state != ArgState::NamesGiven) {
          run.namesFromStdin = true;
        } else {
          if (run.archiveOnStdout) AbortRun(run, 16, "-@ with the archive on standard output");
          CollectStdinNames(run);
        }
        break;
      case 'a': o.clearArchiveAttribute = true; break;
      case 'b':
        if (run.state != ArgState::ExpectArchive) AbortRun(run, 16, "-b after the archive");
        o.tempDirGiven = true;
        run.state = ArgState::ExpectTempDir;
        break;
      case 'c': o.entryComments = true; break;
      case 'C': o.copyOnly = true; break;
      case 'd': SetAction(run, ZipAction::Delete); break;
      case 'f': SetAction(run, ZipAction::Freshen); break;
      case 'u': SetAction(run, ZipAction::Update); break;
      case 'e': AbortRun(run, 16, "encryption is not available");
      case 'F': ++o.repair; break;
      case 'g': o.grow = true; break;
      case 'j': o.junkPaths = true; break;
      case 'k': o.dosNames = true; break;
      case 'l': ++o.lineEnds; break;
      case 'm': o.move = true; break;
      case 'n': o.storeSuffixes.reset(); break;
      case 'o': o.archiveTimeFromLatest = true; break;
      case 'p': break;
      case 'P': o.directoryEntries = true; break;
      case 'q':
        o.quiet = true;
        if (o.verbose > 0) --o.verbose;
        break;
      case 'r': o.recurse = true; break;
      case 'S': o.hiddenAndSystem = true; break;
      case 't':
        if (run.sinceDate != 0) AbortRun(run, 16, "a second date");
        run.state = ArgState::ExpectDate;
        break;
      case 'T': o.testAfter = true; break;
      case 'V': o.verifyArchive = true; break;
      case 'v':
        o.quiet = false;
        ++o.verbose;
        break;
      case 'x':
        AddExclusionOption(run, p + 1);
        return false;
      case 'z': o.archiveComment = true; break;
      default:
        AbortRun(run, 16, word);
    }
  }
  return false;
}

void DashWord(RunState& run) {
  switch (run.state) {
    case ArgState::ExpectArchive:
      EnterStdoutMode(run);
      run.state = ArgState::ArchiveNamed;
      break;
    case ArgState::ExpectTempDir:
    case ArgState::ExpectDate:
      AbortRun(run, 16, "-");
    case ArgState::ArchiveNamed:
    case ArgState::NamesGiven:
      CollectByAction(run, "-");
      run.state = ArgState::NamesGiven;
      break;
  }
}

void FinalChecks(RunState& run) {
  RunOptions& o = run.options;
  if (run.state == ArgState::ExpectArchive || run.state == ArgState::ExpectTempDir ||
      run.state == ArgState::ExpectDate) {
    EnterStdoutMode(run);
    CollectByAction(run, "-");
  }
  if (run.state == ArgState::ArchiveNamed &&
      (o.action == ZipAction::Update || o.action == ZipAction::Freshen)) {
    for (ZipEntry& e : run.entries) e.selected = PassesExclusions(run, e.storedName);
  }
  // Copy-only mode names a folder, never an archive: an empty one is no news.
  if (run.entries.empty() && (o.action != ZipAction::Add || o.grow) && !o.copyOnly)
    ReportWarning(run.archiveName, " not found or empty");
  if (int r = CheckDuplicateNames(run)) AbortRun(run, r, "duplicate names");
  run.sortedEntries.clear();
  run.sortedEntries.shrink_to_fit();
  if (!o.storeSuffixes) AbortRun(run, 16, "-n without its list");
  // Level 9, or a list of nothing but one separator, means no list at all; an empty list given
  // with -n "" is a list whose empty suffix matches every name.
  if (o.level == 9 || *o.storeSuffixes == ";" || *o.storeSuffixes == ":") o.storeSuffixes.reset();
  if (o.action == ZipAction::Delete && (o.storeOnly || o.move || o.recurse || o.entryComments || o.archiveComment))
    AbortRun(run, 16, "an option that -d does not take");
  if ((o.action != ZipAction::Add || o.grow) && run.archiveOnStdout)
    AbortRun(run, 16, "the archive on standard output");
  if (o.testAfter && run.archiveOnStdout) ReportWarning("can't use -T on stdout, -T ignored", "");
  if (!o.tempDirGiven && !run.archiveOnStdout) {
    const std::string& a = run.archiveName;
    size_t cut = a.rfind('/');
    if (cut == std::string::npos) cut = a.rfind('\\');
    if (cut != std::string::npos) {
      run.tempDir = cut == 0 ? "/" : a.substr(0, cut);
    } else if ((cut = a.rfind(':')) != std::string::npos) {
      run.tempDir = a.substr(0, cut + 1);
    }
  }
}

int RunWords(RunState& run, int argc, char** argv, const char* exclusions, const char* inclusions) {
  if (argc <= 1) return 16;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] == '-' && word[1] != '\0') {
      if (OptionGroup(run, word)) return 0;
    } else if (word[0] == '-') {
      DashWord(run);
    } else {
      PlainWord(run, word, exclusions, inclusions);
    }
  }
  FinalChecks(run);
  return ApplyAction(run);
}

}  // namespace

namespace {

thread_local int t_lastWriteError = 0;
thread_local ZipRunTally t_lastTally;

int RunToResult(RunState& run, int argc, char** argv, const char* exclusions, const char* inclusions) {
  try {
    return RunWords(run, argc, argv, exclusions, inclusions);
  } catch (const RunAborted& aborted) {
    return aborted.code;
  } catch (const std::bad_alloc&) {
    try {
      AbortRun(run, 4, "out of memory");
    } catch (const RunAborted& aborted) {
      return aborted.code;
    }
  }
  return 4;
}

}  // namespace

int ZipMain(int argc, char** argv, const char* exclusions, const char* inclusions, ZipRunRequest* request) {
  RunState run;
  run.request = request;
  if (request && request->listing) {
    run.listing = request->listing;
    run.listedDirectory = ".";
  }
  if (request) NoteNameLimit(run, ".", request->nameLimit);
  int code = RunToResult(run, argc, argv, exclusions, inclusions);
  t_lastWriteError = code == 14 ? run.writeError : 0;
  // Kept whichever way the run ends, an abort included.
  t_lastTally = run.tally;
  return code;
}

int ZipLastWriteError() { return t_lastWriteError; }

ZipRunTally LastZipRunTally() { return t_lastTally; }

}  // namespace vb
