#pragma once

#include <QString>

// The one-line history text of an error: Msg("Erreur"), a context such as " VFW : ", and the
// error's text with each line break turned into "¶ ".
QString ErrorHistoryText(const QString& context, const QString& errorText);
