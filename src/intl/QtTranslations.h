#pragma once

#include <QString>

// Qt's own texts (the file and font dialogs, their questions and buttons) in the interface's
// language, from the translations Qt installs (Debian's qt6-translations-l10n).
namespace QtTranslations {
// Puts Qt's texts in the language of a table code ("FR"); any other code ("US", a hand-edited
// one) gives Qt's own English. Replaces what an earlier call installed. True when a translation
// is now installed.
bool use(const QString& code);
// The language of the installed translation ("fr"), or empty for Qt's English.
QString installed();
} // namespace QtTranslations
