/*
 * Shows a backup run while a worker thread does the work. Opening the window starts a 250 ms timer
 * and then the worker, which reports through the Show calls; those run their window work on the
 * window's thread. Abort sets a flag shared with the run and leaves the window up, because the
 * worker has to notice the flag first. The worker's last call, RunEnded, closes the window or
 * turns Abort into Close when errors should stay readable.
 */
#include "ui/progress_dlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include "res/icons.h"
#include "res/resource_ids.h"
#include "ui/disk_error_dlg.h"
#include "ui/framework/message_box.h"
#include "ui/framework/system_menu.h"
#include "ui/framework/thread_call.h"

namespace vb::ui {

using namespace vb::res;

ProgressDlg::ProgressDlg(bool fullBackup, std::atomic<bool>& abort,
                         std::function<bool()> startWorker, std::function<void(int)> onSysCommand)
    : TemplateDialog(kProgress),
      m_bFullBackup(fullBackup),
      m_bAbort(abort),
      startWorker_(std::move(startWorker)),
      onSysCommand_(std::move(onSysCommand)) {
  // Caption, system menu and minimize box; no maximize box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Without auto-default, Qt does not let Enter press Abort just because the button has the focus.
  Get<QPushButton>(res::kIdCancel)->setAutoDefault(false);
}

bool ProgressDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  setWindowTitle(windowTitle() + (m_bFullBackup ? QStringLiteral(" - Full Backup")
                                                : QStringLiteral(" - Incremental Backup")));
  InstallSystemMenu(this, [this](int command) {
    if (onSysCommand_) onSysCommand_(command);
  });
  for (int i = 0; i < 8; ++i) m_frameIcons[i] = LoadIcon(kFrameIcons[i]);
  setWindowIcon(ProgramIcon());
  timerInterval_ = 250;
  timer_.start(timerInterval_, this);
  // The worker starts last, when the caption, icons and timer are ready for its reports. If it
  // fails to start, the zero timer puts off the message and EndDialog until events are processed,
  // after this method has returned.
  if (startWorker_ && !startWorker_()) {
    // Without its worker the run could never end.
    QTimer::singleShot(0, this, [this] {
      MessageBox(this, QStringLiteral("The backup could not be started."),
                 QStringLiteral("Fatal Error"), BoxIcon::Stop);
      m_bAbort = true;
      EndDialog(res::kIdCancel);
    });
  }
  return true;
}

void ProgressDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId())
    OnTimer();
  else
    TemplateDialog::timerEvent(event);
}

// Shows one of eight frames per tick and counts a second on every fourth tick. The index is 3
// after the third tick and 7 after the seventh, so at 250 ms the clock moves at 750 ms, 1750 ms
// and so on; 75 counted seconds read "01:15".
void ProgressDlg::OnTimer() {
  const QPixmap& frame = m_frameIcons[frameIndex_];
  ++frameIndex_;
  if (frameIndex_ == 3 || frameIndex_ == 7) {
    ++elapsedSeconds_;
    Get<QLabel>(kElapsed)->setText(
        QString::asprintf("%2.2u:%2.2u", elapsedSeconds_ / 60, elapsedSeconds_ % 60));
  }
  if (frameIndex_ > 7) frameIndex_ = 0;
  Get<QLabel>(kAnimation)->setPixmap(frame);
}

// Has two meanings. While the run goes on it only asks for the abort, and the window closes later
// through RunEnded; once waitingForClose_ is set there is no worker to wait for and it ends the
// dialog.
void ProgressDlg::OnCancel() {
  if (waitingForClose_) {
    EndDialog(m_bAbort ? res::kIdCancel : res::kIdOk);
    return;
  }
  m_bAbort = true;
  Get<QLabel>(kCurrentPath)->setText(QStringLiteral("Waiting for Abort Acknoledge ..."));
  auto* abort = Get<QPushButton>(res::kIdCancel);
  abort->setText(QStringLiteral("Wait ..."));
  abort->setEnabled(false);
}

// The lambda takes the text by reference, which relies on RunOnWindowThread returning only after
// the lambda has run.
void ProgressDlg::ShowCurrentJob(const std::string& text) {
  RunOnWindowThread(this, [&] {
    m_strCurrentJob = text;
    Get<QLabel>(kCurrentJob)->setText(QString::fromStdString(text));
  });
}

void ProgressDlg::ShowCurrentPath(const std::string& text) {
  RunOnWindowThread(this,
                    [&] { Get<QLabel>(kCurrentPath)->setText(QString::fromStdString(text)); });
}

void ProgressDlg::ShowReportLine(const std::string& text) {
  RunOnWindowThread(this, [&] {
    auto* list = Get<QListWidget>(kReportList);
    list->addItem(QString::fromStdString(text));
    list->setCurrentRow(list->count() - 1);
    list->scrollToBottom();
  });
}

void ProgressDlg::ShowFatalError(const std::string& text) {
  RunOnWindowThread(this, [&] {
    MessageBox(this, QString::fromStdString(text), QStringLiteral("Fatal Error"), BoxIcon::Stop);
  });
}

int ProgressDlg::AskDisk(const DiskPromptRequest& request) {
  // The qualified name is needed: a plain AskDisk would find this member, which hides the free
  // function.
  return vb::ui::AskDisk(this, request.message, request.retryCaption, request.cancelCaption);
}

void ProgressDlg::ShowSummary(const std::string& text, bool hadErrors) {
  ShowReportLine(text);
  // The line is wider than the list: its tip shows it whole.
  RunOnWindowThread(this, [&] {
    // Written on the window's thread, where RunEnded reads it, so the summary has to come before
    // RunEnded for errors to keep the report open.
    hadErrors_ = hadErrors;
    auto* list = Get<QListWidget>(kReportList);
    if (QListWidgetItem* last = list->item(list->count() - 1))
      last->setToolTip(QString::fromStdString(text));
  });
}

void ProgressDlg::RunEnded() {
  RunOnWindowThread(this, [this] {
    timer_.stop();
    // An aborted run closes as asked (an interrupt, a logout included).
    if (keepOpenOnErrors_ && hadErrors_ && !m_bAbort) {
      waitingForClose_ = true;
      auto* close = Get<QPushButton>(res::kIdCancel);
      close->setText(QStringLiteral("&Close"));
      close->setEnabled(true);
      close->setFocus();
      return;
    }
    EndDialog(m_bAbort ? res::kIdCancel : res::kIdOk);
  });
}

}  // namespace vb::ui
