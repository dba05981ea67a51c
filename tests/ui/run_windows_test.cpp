// The windows of a run: the autostart countdown, the progress report and the Disk Error dialog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "modal.h"
#include "res/resource_ids.h"
#include "ui/autostart_dlg.h"
#include "ui/disk_error_dlg.h"
#include "ui/framework/message_box.h"
#include "ui/progress_dlg.h"

namespace {

using namespace vb;
using namespace vbtest;
using namespace vb::res;
using res::kIdCancel;  // the dialogs' own, the same numbers as the engine's
using res::kIdOk;

QString TextOf(ui::TemplateWindow& w, int id) { return w.Get<QLabel>(id)->text(); }

// OnTimer is called by hand here, so nothing waits on a real clock. One call takes 20 to 19, and
// fourteen more take 19 to 5, where the leading zero appears.
TEST(Countdown, ShowsTheSecondsWithTwoDigitsAndCountsDown) {
  ui::AutoStartDlg countdown(20);
  countdown.Create();
  EXPECT_EQ(countdown.windowTitle(), "VeltBackup");
  EXPECT_EQ(TextOf(countdown, kRemaining), "20 Sec");
  EXPECT_TRUE(countdown.timerRunning());
  countdown.OnTimer();
  EXPECT_EQ(TextOf(countdown, kRemaining), "19 Sec");
  for (int i = 0; i < 14; ++i) countdown.OnTimer();
  EXPECT_EQ(TextOf(countdown, kRemaining), "05 Sec");
  ui::AutoStartDlg zero(0);
  zero.Create();
  EXPECT_EQ(TextOf(zero, kRemaining), "00 Sec");
}

// Start gives kIdOk and Exit gives its own button id, while Interactive and Escape both give
// kIdCancel. A caller can therefore tell Exit from Cancel only by the number.
TEST(Countdown, ButtonsAndEscapeGiveTheThreeResults) {
  struct Case {
    int button;  // 0: the Escape key
    int result;
  };
  for (const Case& c : {Case{kCountStart, kIdOk}, Case{kCountExit, kCountExit},
                        Case{kCountInteractive, kIdCancel}, Case{0, kIdCancel}}) {
    ui::AutoStartDlg countdown(20);
    // DoModal blocks until the window closes, so the action on it has to be registered first.
    OnNextModal([&c, &countdown](QWidget* w) {
      if (c.button)
        QTest::mouseClick(countdown.Get<QPushButton>(c.button), Qt::LeftButton);
      else
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(countdown.DoModal(), c.result) << c.button;
    EXPECT_FALSE(countdown.timerRunning());
  }
}

// No handler is registered, so only the countdown's own timer can end DoModal.
TEST(Countdown, EndsWithStartAtTheFirstTickOfAOneSecondDelay) {
  ui::AutoStartDlg countdown(1);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(countdown.DoModal(), kIdOk);
  // The bound is 900 ms rather than 1000, which leaves slack for a timer that fires slightly
  // early.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_EQ(TextOf(countdown, kRemaining), "00 Sec");
}

TEST(Progress, CaptionTellsFullFromIncremental) {
  std::atomic<bool> abort{false};
  ui::ProgressDlg full(true, abort, nullptr, nullptr);
  full.Create();
  EXPECT_EQ(full.windowTitle(), "VeltBackup Progress Report - Full Backup");
  ui::ProgressDlg incremental(false, abort, nullptr, nullptr);
  incremental.Create();
  EXPECT_EQ(incremental.windowTitle(), "VeltBackup Progress Report - Incremental Backup");
  // 250 ms means four ticks a second, the rate the elapsed time is reckoned by.
  EXPECT_EQ(incremental.timerInterval(), 250);
}

// The display moves on at the third tick of each group of four, so it equals (ticks + 1) / 4 in
// whole seconds: 2 ticks give 0, 3 give 1 and 7 give 2.
TEST(Progress, ElapsedTimeCountsTicksNotTheClock) {
  std::atomic<bool> abort{false};
  ui::ProgressDlg progress(false, abort, nullptr, nullptr);
  progress.Create();
  EXPECT_EQ(TextOf(progress, kElapsed), "00:00");
  progress.OnTimer();
  progress.OnTimer();
  EXPECT_EQ(TextOf(progress, kElapsed), "00:00");
  progress.OnTimer();  // the third tick
  EXPECT_EQ(TextOf(progress, kElapsed), "00:01");
  for (int i = 0; i < 4; ++i) progress.OnTimer();
  EXPECT_EQ(TextOf(progress, kElapsed), "00:02");
  // Eight ticks are two seconds; the animation shows each frame in turn.
  for (int i = 0; i < 4 * 58; ++i) progress.OnTimer();
  // 7 + 232 = 239 ticks, and (239 + 1) / 4 = 60 seconds.
  EXPECT_EQ(TextOf(progress, kElapsed), "01:00");
  for (int i = 0; i < 4 * (99 * 60 + 5); ++i) progress.OnTimer();
  // Another 23780 ticks make 24019, or 6005 seconds. The minutes run on past 99 and do not turn
  // into hours.
  EXPECT_EQ(TextOf(progress, kElapsed), "100:05");
}

TEST(Progress, AbortAsksTheWorkerAndWaitsForIt) {
  std::atomic<bool> abort{false};
  std::thread worker;
  std::atomic<bool> release{false};
  // The start callback reaches the window through this pointer, which is null until the
  // constructor has returned. The callback must therefore not run before DoModal.
  ui::ProgressDlg* window = nullptr;
  ui::ProgressDlg progress(
      false, abort,
      [&] {
        worker = std::thread([&] {
          window->ShowCurrentJob("Backup: C: --> D:, ");
          // The worker now holds here until it is released, so Abort is pressed while a run is
          // surely in progress.
          window->ShowCurrentPath("C:\\BIG");
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          window->ShowCurrentPath("C:\\BIG\\DONE");  // the current directory is finished first
          window->RunEnded();
        });
        // True reports that the worker has started, and its RunEnded call is then what lets
        // DoModal return.
        return true;
      },
      nullptr);
  window = &progress;
  OnNextModal([&](QWidget*) {
    // The path is set from another thread, so the check waits for it while events are processed. A
    // failed EXPECT goes on, whereas an ASSERT would return before the release below and leave the
    // worker looping.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(progress, kCurrentPath) == "C:\\BIG"; }, 5000));
    auto* button = progress.Get<QPushButton>(kIdCancel);
    EXPECT_EQ(button->text(), "&Abort");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(abort);
    EXPECT_EQ(button->text(), "Wait ...");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(TextOf(progress, kCurrentPath), "Waiting for Abort Acknoledge ...");
    QTest::keyClick(&progress, Qt::Key_Escape);  // a further Cancel only repeats the steps
    progress.accept();                           // and no OK command ends the report
    EXPECT_TRUE(progress.isVisible());
    // Released last, because once the worker calls RunEnded the window may close and the checks
    // above would no longer hold.
    release = true;
  });
  // The worker finished by itself, yet the result is kIdCancel because Abort was pressed.
  EXPECT_EQ(progress.DoModal(), kIdCancel);
  worker.join();
  EXPECT_EQ(progress.currentJob(), "Backup: C: --> D:, ");
}

TEST(Progress, WorkerReportsAndAbortStaysWithinReachDuringAPrompt) {
  std::atomic<bool> abort{false};
  std::thread worker;
  ui::ProgressDlg* window = nullptr;
  // A plain int is enough: the worker writes it and the test reads it only after join.
  int answer = 0;
  ui::ProgressDlg progress(
      true, abort,
      [&] {
        worker = std::thread([&] {
          window->ShowCurrentJob("Backup: C: --> D:, ");
          for (int i = 0; i < 30; ++i)
            window->ShowReportLine("Created: D:\\BAK_C\\D" + std::to_string(i));
          window->ShowFatalError("Cannot create the directory D:\\BAK_C\\X");
          // AskDisk holds the worker until the dialog is answered, so RunEnded cannot come before
          // the answer.
          answer = window->AskDisk({"The destination disk is not Ready:", "Retry", "Terminate"});
          window->RunEnded();
        });
        return true;
      },
      nullptr);
  window = &progress;
  BoxCloser closer;
  OnNextModalOf<ui::DiskErrorDlg>([&](ui::DiskErrorDlg* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Disk Error");
    // The prompt leaves the progress report usable: a click on Abort through the window
    // system reaches it.
    QPushButton* abortButton = progress.Get<QPushButton>(kIdCancel);
    // The click goes to the window and not to the button, so the button's centre is mapped to
    // window coordinates.
    QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      abortButton->mapTo(&progress, abortButton->rect().center()));
    EXPECT_TRUE(abort);
    // The prompt still needs its own answer after Abort, as the worker is waiting in AskDisk.
    QTest::mouseClick(dialog->Get<QPushButton>(kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(progress.DoModal(), kIdCancel);  // aborted while the prompt waited
  worker.join();
  // The abort does not replace the answer: the worker still receives the button that was pressed.
  EXPECT_EQ(answer, kIdOk);
  ASSERT_EQ(closer.boxes.size(), 1u);
  EXPECT_EQ(closer.boxes[0].caption, "Fatal Error");
  EXPECT_EQ(closer.boxes[0].text, "Cannot create the directory D:\\BAK_C\\X");
  EXPECT_EQ(closer.boxes[0].icon, QMessageBox::Critical);
  auto* list = progress.Get<QListWidget>(kReportList);
  ASSERT_EQ(list->count(), 30);
  EXPECT_EQ(list->currentRow(), 29);  // the last line is selected and so in view
  EXPECT_EQ(list->item(29)->text(), "Created: D:\\BAK_C\\D29");
}

// With a start callback that returns false there is no worker to call RunEnded, so the window has
// to close by itself after its message.
TEST(Progress, AWorkerThatCannotStartEndsTheRunAsAborted) {
  std::atomic<bool> abort{false};
  ui::ProgressDlg progress(
      false, abort, [] { return false; }, nullptr);
  BoxCloser closer;
  EXPECT_EQ(progress.DoModal(), kIdCancel);
  ASSERT_EQ(closer.boxes.size(), 1u);
  EXPECT_EQ(closer.boxes[0].caption, "Fatal Error");
}

TEST(DiskError, PromptsShowTheirCaptionsAndSound) {
  struct Case {
    std::string retry, cancel;
    QString ok, no;
  };
  for (const Case& c :
       {Case{"Retry", "Skip", "Retry", "Skip"}, Case{"Retry", "Ignore", "Retry", "Ignore"},
        Case{"Retry", "Terminate", "Retry", "Terminate"}, Case{"", "", "OK", "Cancel"}}) {
    // The count carries over from one dialog to the next, so each case compares with the value
    // read just before its own dialog.
    const int sounds = ui::ExclamationCount();
    ui::DiskErrorDlg dialog(
        "The Destination Disk is Full:\n\nPlease insert a new empty and formatted media !", c.retry,
        c.cancel);
    dialog.Create();
    EXPECT_EQ(dialog.windowTitle(), "Disk Error");
    EXPECT_EQ(dialog.Get<QPushButton>(kIdOk)->text(), c.ok);
    EXPECT_EQ(dialog.Get<QPushButton>(kIdCancel)->text(), c.no);
    EXPECT_TRUE(TextOf(dialog, kDiskMessage).startsWith("The Destination Disk is Full:\n\n"));
    EXPECT_EQ(ui::ExclamationCount(), sounds + 1);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  }
}

// AskDisk is called off the GUI thread with a plain QWidget as parent, so it does not depend on a
// progress report.
TEST(DiskError, AnswersFromTheWorkerThread) {
  struct Case {
    int button;  // 0: the Escape key
    int answer;
  };
  for (const Case& c : {Case{kIdOk, kIdOk}, Case{kIdCancel, kIdCancel}, Case{0, kIdCancel}}) {
    QWidget window;
    OnNextModalOf<ui::DiskErrorDlg>([&c](ui::DiskErrorDlg* dialog) {
      if (c.button)
        QTest::mouseClick(dialog->Get<QPushButton>(c.button), Qt::LeftButton);
      else
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // -1 stands for no answer yet. It is atomic because the test polls it while the worker is
    // still running.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ui::AskDisk(&window, "Not Ready", "Retry", "Terminate"); });
    // Waiting this way keeps this thread's events running, which the dialog needs. Joining first
    // would block the thread that has to show it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer != -1; }, 5000));
    worker.join();
    EXPECT_EQ(answer, c.answer) << c.button;
  }
}

}  // namespace
