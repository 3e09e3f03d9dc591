#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

// Every message box goes through here. Where nobody can answer (the offscreen platform) the text
// goes to standard error and a question is answered No; tests set the next answer.
// Without a caption, a box bears the application's name.
namespace MessageBoxes {
void error(QWidget* parent, const QString& text, const QString& caption = {});
void information(QWidget* parent, const QString& text, const QString& caption = {});
void warning(QWidget* parent, const QString& text, const QString& caption = {});
QMessageBox::StandardButton question(QWidget* parent, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton, const QString& caption = {});
// True when a window may wait for a person.
bool interactive();

// Seam for tests: the next box answers this at once, and its text is kept.
void setNextAnswer(QMessageBox::StandardButton answer);
QString lastText();
// The caption and icon of the last box.
QString lastCaption();
QMessageBox::Icon lastIcon();
int shownCount();
} // namespace MessageBoxes
