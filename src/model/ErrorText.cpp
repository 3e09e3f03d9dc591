/*
 * Builds one history line for an error from the localized message, with each line break turned
 * into a visible mark.
 */
#include "model/ErrorText.h"

#include "intl/ErrorTexts.h"
#include "intl/Language.h"

QString ErrorHistoryText(const QString& context, const QString& errorText)
{
    QString text = LocalizedError(errorText);
    // "\r\n" is replaced first so that a Windows break gives one mark, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("¶ "));
    text.replace(u'\n', QStringLiteral("¶ "));
    return Msg(QStringLiteral("Erreur")) + context + text;
}
