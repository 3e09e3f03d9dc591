#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The texts of a window as language-table lines, read back by TranslateForm: the window line
// "frmOptions=caption", then one line per component of FormComponents() by the first kind that
// matches (see ComponentKind). Components linked to an action (a "linkedAction" property, or a
// tool button with a default action), separators and empty texts write nothing. An action's
// field 2 is its design category (property "category", else "HelpKeyword"), its hint is its
// status tip, as translation sets both. Every line break becomes "|", so that no line is cut in two.
QStringList ExportLines(QWidget* form);

// Writes ExportLines() to the file, replacing it, in Windows-1252 with CR LF after each line.
// False when it could not be written; nothing is reported, the caller goes on.
bool ExportForm(QWidget* form, const QString& fileName);
