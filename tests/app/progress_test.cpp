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

std::tm Noon() {
  std::tm t{};
  t.tm_year = 96;
  t.tm_mon = 11;
  t.tm_mday = 11;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

class RecordingView : public RunView {
 public:
  void ShowCurrentJob(const std::string& t) override { lines.push_back("job " + t); }
  void ShowCurrentPath(const std::string& t) override { lines.push_back("path " + t); }
  void ShowReportLine(const std::string& t) override { lines.push_back("report " + t); }
  void ShowFatalError(const std::string& t) override { lines.push_back("box " + t); }
  void ShowLogLine(const std::string& t) override { lines.push_back("log " + t); }
  int AskDisk(const DiskPromptRequest&) override { return kIdOk; }
  void RunEnded() override { lines.push_back("ended"); }
  std::vector<std::string> lines;
};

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
    CBackupProgressDlg dlg(s, true, log, Noon());
    ASSERT_TRUE(dlg.LogOpened());
    dlg.AddReportLine("Created: D:\\BAK_C\\$backup.zip");
    dlg.ReportFatalError("Cannot Set directory : C:");
  }
  EXPECT_EQ(ReadFile(log),
            "earlier runs\r\n\r\n\r\nBackup started at 12/11/1996, 9:5\r\n\r\n"
            "Created: D:\\BAK_C\\$backup.zip\r\nFatal Error: Cannot Set directory : C:\r\n");
  s.backup.m_strCounter = "0";
  { CBackupProgressDlg dlg(s, true, log, Noon()); }
  EXPECT_EQ(ReadFile(log), "\r\n\r\nVeltBack for Windows 95/NT\r\n\r\n" + std::string(44, '-') +
                               "\r\n\r\nBackup started at 12/11/1996, 9:5\r\n\r\n");
}

TEST(BackupProgress, ASecondRunCannotHoldTheLog) {
  TempDir tmp;
  BackupSettings s;
  CBackupProgressDlg first(s, true, tmp / "VeltBack.LOG", Noon());
  CBackupProgressDlg second(s, true, tmp / "VeltBack.LOG", Noon());
  EXPECT_TRUE(first.LogOpened());
  EXPECT_FALSE(second.LogOpened());
}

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
  setenv("VELTBACK_DRIVES", ("C=" + tmp / "unplugged" + ";D=" + tmp / "d").c_str(), 1);
  const std::string fatal = "Cannot Set directory : C:";
  const std::string reason = "Drive C: is not ready: its folder " + tmp / "unplugged" + " does not exist";
  struct Case {
    bool unattended;
    std::string log;                  // what the log holds after its header
    std::vector<std::string> view;
  } cases[] = {
      {true, "Fatal Error: " + fatal + "\r\n" + reason + "\r\n",
       {"job Backup: C: --> D:, ", "log Fatal Error: " + fatal, "log " + reason, "ended"}},
      {false, "", {"job Backup: C: --> D:, ", "box " + fatal + "\n" + reason, "ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unattended ? "unattended" : "interactive");
    const std::string log = tmp / "VeltBack.LOG";
    BackupSettings s;
    s.backup.m_strCounter = "5";
    s.backup.m_jobList = {"Backup: C: --> D:, "};
    RecordingView view;
    {
      CBackupProgressDlg dlg(s, c.unattended, log, Noon());
      dlg.SetView(&view);
      ASSERT_TRUE(dlg.Start());
      EXPECT_EQ(dlg.Wait(), kIdOk);
    }
    const std::string text = ReadFile(log);
    const std::string header = "Backup started at 12/11/1996, 9:5\r\n\r\n";
    ASSERT_NE(text.rfind(header), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind(header) + header.size()), c.log);
    EXPECT_EQ(view.lines, c.view);
  }
  unsetenv("VELTBACK_DRIVES");
}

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
    aborted.RequestAbort();
    ASSERT_TRUE(aborted.Start());
    EXPECT_EQ(aborted.Wait(), kIdCancel);
  }
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(view.lines[0],
                               std::regex("report Backup aborted at [0-9]+/[0-9]+/[0-9]{4}, [0-9]+:[0-9]+")))
      << view.lines[0];
  EXPECT_EQ(view.lines[1], "ended");
  EXPECT_NE(ReadFile(log).find(view.lines[0].substr(7) + "\r\n"), std::string::npos) << ReadFile(log);
}

TEST(BackupProgress, TheWorkerEndsTheRunAndAnAbortCancelsIt) {
  BackupSettings s;  // no jobs: the worker ends at once
  RecordingView view;
  CBackupProgressDlg done(s, true, "", Noon());
  done.SetView(&view);
  ASSERT_TRUE(done.Start());
  EXPECT_EQ(done.Wait(), kIdOk);
  EXPECT_EQ(view.lines, std::vector<std::string>{"ended"});

  CBackupProgressDlg aborted(s, true, "", Noon());
  aborted.RequestAbort();
  ASSERT_TRUE(aborted.Start());
  EXPECT_EQ(aborted.Wait(), kIdCancel);  // even when every job was done
}

}  // namespace
}  // namespace vb
