#pragma once

#include "intl/LanguageChoice.h"
#include "intl/LanguageTable.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

// The program's one active language table. Readers take a snapshot, so any thread may look up
// messages while the user-interface thread swaps in another table.
std::shared_ptr<const LanguageTable> ActiveLanguageTable();
void SetActiveLanguageTable(std::shared_ptr<const LanguageTable> table);

// The code of the table asked for last ("FR", "US", or whatever a hand-edited setting named).
QString LanguageCode();

// Codes of the built-in tables, in upper case.
QStringList BuiltInLanguageCodes();

// The built-in table of that code (letter case ignored), read anew; null when there is none.
std::shared_ptr<const LanguageTable> BuiltInLanguageTable(const QString& code);

// Makes the built-in table of that code (letter case ignored) the active one. Throws PixError when
// there is no such table, leaving the active table as it was.
void LoadLanguageTable(const QString& code);

// Empties the table, chooses the code, stores it as LanguageCode and loads it. Returns the code.
// On failure the table stays empty, so messages fall back to their keys; the PixError goes on up.
QString ReloadLanguage(const LanguageChoice& choice);

// The user's default language, read once.
QLocale::Language UserLanguage();

// The text of message `key`, "|" turned into CR LF; the key itself when the line is missing or empty.
QString Msg(const QString& key);

// Msg with its placeholders filled from args in order: "%s" a text, "%d" a number (given as text),
// "%%" a percent sign. A placeholder without an argument is left as written.
QString MsgFmt(const QString& key, const QStringList& args);

// The same from a given table rather than the active one.
QString Msg(const LanguageTable& table, const QString& key);
QString MsgFmt(const LanguageTable& table, const QString& key, const QStringList& args);
