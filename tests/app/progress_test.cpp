// The run context without its window: full or incremental, the log's layout, what reaches the
// view, and the result after an abort.
#include "progress/backup_progress.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/temp_dir.h"

namespace vb {
namespace {

using vbtest::ReadFile;
using vbtest::TempDir;
using vbtest::WriteFile;

// A fixed start time, so that log headers can be compared as whole texts. tm_year counts from 1900
// and tm_mon from 0, which makes this 11 December 1996, 9:05; the header prints it without padding
// as "12/11/1996, 9:5".
std::tm Noon() {
  std::tm t{};
  t.tm_year = 96;
  t.tm_mon = 11;
  t.tm_mday = 11;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

// Turns each recorded callback into one line whose first word names the channel. Comparing the
// whole vector therefore checks the text, the channel and the order at once.
class RecordingView : public RunView {
 public:
  void ShowCurrentJob(const std::string& t) override { lines.push_back("job " + t); }
  void ShowCurrentPath(const std::string& t) override { lines.push_back("path " + t); }
  void ShowReportLine(const std::string& t) override { lines.push_back("report " + t); }
  void ShowFatalError(const std::string& t) override { lines.push_back("box " + t); }
  void ShowLogLine(const std::string& t) override { lines.push_back("log " + t); }
  // Answers at once and records nothing, so a disk prompt can neither block a test nor show up in
  // its lines.
  int AskDisk(const DiskPromptRequest&) override { return kIdOk; }
  void ShowSummary(const std::string& t, bool errors) override {
    // The errors flag is kept as the "!" after "summary".
    lines.push_back(std::string(errors ? "summary! " : "summary ") + t);
  }
  void RunEnded() override { lines.push_back("ended"); }
  std::vector<std::string> lines;
};

// The constructor alone decides, so no run is started. A counter with no leading number counts as
// zero and gives a full backup; " 7x" is read as 7 and stays incremental. The force flag wins over
// a counter of 5.
TEST(BackupProgress, DecidesFullOrIncrementalFromTheCounter) {
  struct Case {
    const char* counter;
    bool forceFull;
    bool full;
  } cases[] = {{"0", false, true},   {"", false, true},  {"abc", false, true},
               {" 7x", false, false}, {"99", false, false}, {"5", true, true}};
  for (const Case& c : cases) {
    BackupSettings s;
    s.backup.m_strCounter = c.counter;
    s.backup.m_bForceFull = c.forceFull;
    CBackupProgressDlg dlg(s, true, "", Noon());
    EXPECT_EQ(dlg.m_bFullBackup, c.full) << "'" << c.counter << "'";
  }
}

TEST(BackupProgress, AFullRunStartsTheLogAfreshAnIncrementalOneAppends) {
  TempDir tmp;
  const std::string log = tmp / "VeltBack.LOG";
  WriteFile(log, "earlier runs\r\n");
  BackupSettings s;
  s.backup.m_strCounter = "5";
  {
    // The inner block ends this run context before the log is read and before the next one opens
    // it: a context that is still alive keeps others from the log.
    CBackupProgressDlg dlg(s, true, log, Noon());
    ASSERT_TRUE(dlg.LogOpened());
    dlg.AddReportLine("Created: D:\\BAK_C\\$backup.zip");
    dlg.ReportFatalError("Cannot Set directory : C:");
  }
  EXPECT_EQ(ReadFile(log),
            "earlier runs\r\n\r\n\r\nBackup started at 12/11/1996, 9:5\r\n\r\n"
            "Created: D:\\BAK_C\\$backup.zip\r\nFatal Error: Cannot Set directory : C:\r\n");
  // A counter of 0 makes the next run a full one, so the earlier text must be gone and the file
  // must begin with the title block.
  s.backup.m_strCounter = "0";
  { CBackupProgressDlg dlg(s, true, log, Noon()); }
  EXPECT_EQ(ReadFile(log), "\r\n\r\nVeltBack for Windows 95/NT\r\n\r\n" + std::string(44, '-') +
                               "\r\n\r\nBackup started at 12/11/1996, 9:5\r\n\r\n");
}

// Both contexts are alive together on purpose, because the first holds the log for as long as it
// exists. The second is still constructed and tells of the refusal only through LogOpened.
TEST(BackupProgress, ASecondRunCannotHoldTheLog) {
  TempDir tmp;
  BackupSettings s;
  CBackupProgressDlg first(s, true, tmp / "VeltBack.LOG", Noon());
  CBackupProgressDlg second(s, true, tmp / "VeltBack.LOG", Noon());
  EXPECT_TRUE(first.LogOpened());
  EXPECT_FALSE(second.LogOpened());
}

// Both contexts write to the same view, so the expected vector follows the order of the calls. The
// attended error arrives as a box without the "Fatal Error: " prefix, the unattended one as a log
// line with it. The log path is empty, which shows that log lines reach the view without a log
// file.
TEST(BackupProgress, ReportsReachTheViewAndFatalErrorsBoxOnlyWhenAttended) {
  BackupSettings s;
  RecordingView view;
  CBackupProgressDlg attended(s, false, "", Noon());
  attended.SetView(&view);
  attended.SetCurrentJob("Backup: C: --> D:, ");
  attended.ReportFatalError("Change Dir: C:\\X");
  CBackupProgressDlg unattended(s, true, "", Noon());
  unattended.SetView(&view);
  unattended.ReportFatalError("Change Dir: C:\\X");
  EXPECT_EQ(view.lines, (std::vector<std::string>{"job Backup: C: --> D:, ", "box Change Dir: C:\\X",
                                                  "log Fatal Error: Change Dir: C:\\X"}));
  EXPECT_EQ(attended.m_strCurrentJob, "Backup: C: --> D:, ");
}

// A run whose source drive is not there: its fatal error and the reason beneath it go together,
// to the log of an unattended run or into the message box of an interactive one.
TEST(BackupProgress, AFatalErrorAndItsReasonGoTogether) {
  TempDir tmp;
  // Neither folder is created, and the run stops at C: before D: matters. The / of TempDir binds
  // tighter than +, so each path is joined before the text around it.
  setenv("VELTBACK_DRIVES", ("C=" + tmp / "unplugged" + ";D=" + tmp / "d").c_str(), 1);
  const std::string fatal = "Cannot Set directory : C:";
  const std::string reason = "Drive C: is not ready: its folder " + tmp / "unplugged" + " does not exist";
  const std::string summary =
      "summary! Backup completed with errors: 0 archives created, 0 updated, 0 unchanged; 0 files (0 bytes) "
      "backed up; 1 not backed up (Cannot Set directory; see the log); 00:00 elapsed";
  struct Case {
    bool unattended;
    std::string log;                  // what the log holds after its header
    std::vector<std::string> view;
  } cases[] = {
      {true, "Fatal Error: " + fatal + "\r\n" + reason + "\r\n",
       {"job Backup: C: --> D:, ", "log Fatal Error: " + fatal, "log " + reason, summary, "ended"}},
      {false, "", {"job Backup: C: --> D:, ", "box " + fatal + "\n" + reason, summary, "ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unattended ? "unattended" : "interactive");
    const std::string log = tmp / "VeltBack.LOG";
    BackupSettings s;
    // A counter other than 0 makes both cases append to the same log, so the second case finds the
    // first one's text in front of its own.
    s.backup.m_strCounter = "5";
    s.backup.m_jobList = {"Backup: C: --> D:, "};
    RecordingView view;
    {
      CBackupProgressDlg dlg(s, c.unattended, log, Noon());
      dlg.SetView(&view);
      ASSERT_TRUE(dlg.Start());
      // The failed job does not change the result of Wait, which is still kIdOk; the failure shows
      // in the summary and its "!".
      EXPECT_EQ(dlg.Wait(), kIdOk);
    }
    const std::string text = ReadFile(log);
    const std::string header = "Backup started at 12/11/1996, 9:5\r\n\r\n";
    // rfind picks the last header, that of the current case. For the interactive case nothing may
    // follow it, as its error went into the box instead of the log.
    ASSERT_NE(text.rfind(header), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind(header) + header.size()), c.log);
    EXPECT_EQ(view.lines, c.view);
  }
  // The environment belongs to the whole process, so the mapping is removed before later tests
  // run.
  unsetenv("VELTBACK_DRIVES");
}

// Unlike a fatal error, a refused job is logged in both modes, and the attended run shows a box
// after the log line. The text carries no added prefix in either place.
TEST(BackupProgress, ARefusedJobIsShownAsAFatalErrorIsWhenAttended) {
  BackupSettings s;
  RecordingView view;
  CBackupProgressDlg attended(s, false, "", Noon());
  attended.SetView(&view);
  attended.ReportRefusedJob("Invalid Job: no job here : not a job text");
  CBackupProgressDlg unattended(s, true, "", Noon());
  unattended.SetView(&view);
  unattended.ReportRefusedJob("Invalid Job: no job here : not a job text");
  EXPECT_EQ(view.lines, (std::vector<std::string>{"log Invalid Job: no job here : not a job text",
                                                  "box Invalid Job: no job here : not a job text",
                                                  "log Invalid Job: no job here : not a job text"}));
}

TEST(BackupProgress, AnAbortedRunEndsWithTheAbortLineInTheLogAndTheView) {
  TempDir tmp;
  const std::string log = tmp / "VeltBack.LOG";
  BackupSettings s;
  RecordingView view;
  {
    CBackupProgressDlg aborted(s, true, log, Noon());
    aborted.SetView(&view);
    // The abort is requested before the worker starts, so the outcome does not depend on timing:
    // no job line appears and Wait returns kIdCancel.
    aborted.RequestAbort();
    ASSERT_TRUE(aborted.Start());
    EXPECT_EQ(aborted.Wait(), kIdCancel);
  }
  // The abort line, then the run's summary, which says the same.
  ASSERT_EQ(view.lines.size(), 3u);
  // The moment of the abort is not fixed as the start time is, so only the shape is checked, with
  // one digit allowed for day, month, hour and minute.
  EXPECT_TRUE(std::regex_match(view.lines[0],
                               std::regex("report Backup aborted at [0-9]+/[0-9]+/[0-9]{4}, [0-9]+:[0-9]+")))
      << view.lines[0];
  // The pattern accepts the summary with or without the error mark.
  EXPECT_TRUE(std::regex_match(view.lines[1], std::regex("summary!? Backup aborted: .*"))) << view.lines[1];
  EXPECT_EQ(view.lines[2], "ended");
  // Skipping 7 characters drops the "report " that RecordingView put in front; the rest must stand
  // in the log as a full line.
  EXPECT_NE(ReadFile(log).find(view.lines[0].substr(7) + "\r\n"), std::string::npos) << ReadFile(log);
}

TEST(BackupProgress, TheWorkerEndsTheRunAndAnAbortCancelsIt) {
  BackupSettings s;  // no jobs: the worker ends at once
  RecordingView view;
  CBackupProgressDlg done(s, true, "", Noon());
  done.SetView(&view);
  ASSERT_TRUE(done.Start());
  EXPECT_EQ(done.Wait(), kIdOk);
  EXPECT_EQ(view.lines, (std::vector<std::string>{
                            "summary Backup completed: 0 archives created, 0 updated, 0 unchanged; "
                            "0 files (0 bytes) backed up; 00:00 elapsed",
                            "ended"}));

  CBackupProgressDlg aborted(s, true, "", Noon());
  // This context has no view, so the run must also end properly without one.
  aborted.RequestAbort();
  ASSERT_TRUE(aborted.Start());
  EXPECT_EQ(aborted.Wait(), kIdCancel);  // even when every job was done
}

// The summary counts every log line that says something was left out, names the first few and
// points at the log for the rest; the counts of the tally stand as they are.
TEST(BackupProgress, TheSummaryCountsWhatTheLogSaysWasNotBackedUp) {
  RunSummary summary;
  for (const char* line : {"Not backed up: C:\\A\\x.txt : File not found or no read permission",
                           "Created: D:\\BAK_C\\$backup.zip",
                           "Invalid Job: Backup: C: --> C:,  : the source lies inside C:\\BAK_C",
                           "Disk Error: The destination is full. C:\\My Docs : Retry",
                           "Disk Error: The destination is full. C:\\My Docs : Skip",
                           "Not backed up: C:\\B : the directory cannot be listed",
                           "VeltBack: the settings file cannot be read"})
    summary.NoteLogLine(line);
  // The four are both "Not backed up" lines, the invalid job and the disk error that ended in
  // Skip. The same error with Retry is no loss, and neither are the created archive and the
  // settings message.
  EXPECT_EQ(summary.losses(), 4u);
  RunTally tally;
  tally.archivesCreated = 1;
  tally.archivesUpdated = 2;
  tally.archivesUnchanged = 30;
  tally.filesBackedUp = 1;
  tally.bytesBackedUp = 3 * 1024 * 1024 + 300 * 1024;
  // The first three losses are named by the text between their prefix and " : ", and the fourth
  // becomes "...". The job's name itself ends in a comma and a space, hence the doubled comma. 3
  // MiB and 300 KiB round to 3.3 MiB, and 3725 seconds give 62:05 because minutes do not carry
  // into hours.
  EXPECT_EQ(summary.Text(tally, RunOutcome::CompletedWithErrors, 3725),
            "Backup completed with errors: 1 archive created, 2 updated, 30 unchanged; 1 file "
            "(3.3 MiB) backed up; 4 not backed up (C:\\A\\x.txt, Backup: C: --> C:, , "
            "The destination is full. C:\\My Docs, ...; see the log); 62:05 elapsed");
  // Copied folders appear only now that there is one; the text above leaves them out. The fresh
  // RunSummary has noted no losses, so that clause is missing too.
  tally.foldersCopied = 1;
  EXPECT_EQ(RunSummary().Text(tally, RunOutcome::Aborted, 7),
            "Backup aborted: 1 archive created, 2 updated, 30 unchanged, 1 folder copied; 1 file "
            "(3.3 MiB) backed up; 00:07 elapsed");
  // Bytes are written out up to 1023, with a singular for 1; larger sizes get one decimal, as 1536
  // / 1024 = 1.5. The 5 is widened first because shifting an int by 40 is undefined.
  EXPECT_EQ(FormatBytes(1), "1 byte");
  EXPECT_EQ(FormatBytes(1023), "1023 bytes");
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(uint64_t(5) << 40), "5.0 TiB");
}

}  // namespace
}  // namespace vb
