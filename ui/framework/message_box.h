#pragma once
// Message boxes with one OK button, questions with Yes and No, and the system's exclamation
// sound.
#include <QString>
#include <QWidget>

namespace vb::ui {

enum class BoxIcon { None, Stop, Exclamation, Information };

// Shows a modal message box and returns when the user has closed it.
void MessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon);

// Asks a question with Yes and No buttons (No is the default, and Escape); true for Yes.
bool AskYesNo(QWidget* owner, const QString& text, const QString& caption);

// The caption of the framework's own messages (data validation): the program's name.
QString AppCaption();

// The system sound "SystemExclamation". Counts the times it has been played.
void PlayExclamation();
int ExclamationCount();

}  // namespace vb::ui
