#pragma once

#include <QString>

// The program's own error texts are raised in French, where they arise, by code that knows no
// language. Before one is shown or recorded, each line that is one of those texts is rewritten
// from its message line of the active table, with the same file names and system texts in it.
// Any other line (a system's or a library's own text) is left as it is.
QString LocalizedError(const QString& text);
