/*
 * Counts down on a one-second timer and ends the dialog with OK by itself once nothing is left.
 * OnTimer loads the count on the first tick, while OnInitDialog shows the full delay before any
 * tick; the buttons and OnCancel stop the timer first, then end the dialog with their own result.
 */
#include "ui/autostart_dlg.h"

#include <QLabel>
#include <QTimerEvent>

#include "res/icons.h"
#include "res/resource_ids.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

AutoStartDlg::AutoStartDlg(int delaySeconds, QWidget* parent)
    : TemplateDialog(kAutoStart, parent), m_nDelay(delaySeconds) {
  // Popup, caption, no system menu, above every other window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setWindowIcon(res::ProgramIcon());
}

void AutoStartDlg::Show(int seconds) {
  Get<QLabel>(kRemaining)->setText(QString::asprintf("%2.2d Sec", seconds));
}

bool AutoStartDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  EnableToolTips(this);
  timer_.start(1000, this);
  Show(m_nDelay);
  return true;
}

void AutoStartDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId())
    OnTimer();
  else
    TemplateDialog::timerEvent(event);
}

void AutoStartDlg::OnTimer() {
  if (firstTick_) {
    firstTick_ = false;
    m_nRemaining = m_nDelay;
  }
  // With a delay of 3 the ticks show 2, 1 and 0 and the third ends the dialog; a delay of 0 still
  // waits for one tick.
  --m_nRemaining;
  Show(m_nRemaining);
  if (m_nRemaining <= 0) {
    timer_.stop();
    EndDialog(kIdOk);
  }
}

void AutoStartDlg::OnCommand(int id) {
  switch (id) {
    case kCountStart:
      timer_.stop();
      EndDialog(kIdOk);
      break;
    case kCountExit:
      timer_.stop();
      EndDialog(kCountExit);
      break;
    case kCountInteractive:
      OnCancel();
      break;
  }
}

void AutoStartDlg::OnCancel() {
  timer_.stop();
  EndDialog(kIdCancel);
}

}  // namespace vb::ui
