#pragma once
// The autostart countdown: "%2.2d Sec" counted down once a second, then Start by itself. Its
// results: 1 (Start), 2 (Enter Interactive Mode, Escape) and 1041 (Exit, the button's id).
#include <QBasicTimer>

#include "ui/framework/template_window.h"

namespace vb::ui {

class AutoStartDlg : public TemplateDialog {
 public:
  explicit AutoStartDlg(int delaySeconds, QWidget* parent = nullptr);

  // One tick of the countdown's timer.
  void OnTimer();
  bool timerRunning() const { return timer_.isActive(); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnCancel() override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void Show(int seconds);

  int m_nDelay;
  int m_nRemaining = 0;
  bool firstTick_ = true;
  QBasicTimer timer_;
};

}  // namespace vb::ui
