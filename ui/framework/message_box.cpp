/*
 * Builds each box on the stack and blocks in its modal loop until the user answers. The
 * exclamation sound is a beep with an atomic counter beside it.
 */
#include "ui/framework/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>

namespace vb::ui {
namespace {
std::atomic<int> g_exclamations{0};
}

void MessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) {
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  // Without this Qt may take text that looks like HTML for markup and swallow its tags.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case BoxIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case BoxIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
    case BoxIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case BoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  // With no owner to stay in front of, the box could open behind other windows.
  if (!owner) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  // Closing the box by its title bar counts as the escape button, so only a click on Yes gives
  // true.
  return box.exec() == QMessageBox::Yes;
}

QString AppCaption() { return QStringLiteral("VeltBack"); }

void PlayExclamation() {
  ++g_exclamations;
  QApplication::beep();
}

int ExclamationCount() { return g_exclamations.load(); }

}  // namespace vb::ui
