#pragma once

#include "platform/PixError.h"

#include <QString>
#include <QStringList>
#include <exception>

// An error's text in the active language: its message line filled with what it carries, a
// system cause in the active language where the table has a line for it and in the system's own
// words otherwise. Without its line in the active table (no table could be loaded) an error reads
// as the French table, the design's language, says it; a table's own failure in English too.
QString ErrorText(const PixError& error);
// Any error: a PixError's text, else what() as the library gave it.
QString ErrorText(const std::exception& error);

// The one-line history text of an error: Msg("Erreur"), a context such as " VFW : ", and the
// error's text with each line break turned into "¶ ".
QString ErrorHistoryText(const QString& context, const QString& errorText);
QString ErrorHistoryText(const QString& context, const std::exception& error);

// Every message key an error's text can use: the errors' own and the system causes'.
QStringList ErrorMessageKeys();
