#pragma once

#include <QString>
#include <QStringList>

// The program's own error texts are raised in French, where they arise, by code that knows no
// language. Before one is shown or recorded, each line that is one of those texts is rewritten
// from its message line of the active table, with the same file names and system texts in it.
// Any other line (a system's or a library's own text) is left as it is. The common system texts
// our lines carry ("Permission denied", ...) are put in the active language too.
QString LocalizedError(const QString& text);

// Every text the program raises its errors with, "%1" and "%2" standing for what they carry.
QStringList ProgramErrorTexts();
// The system texts LocalizedError puts in the active language.
QStringList SystemErrorTexts();
