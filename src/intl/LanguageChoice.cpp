/*
 * Picks a table code in a fixed priority: either switch, then the setting as written, then "FR"
 * for a French-speaking user and "US" for any other.
 */
#include "intl/LanguageChoice.h"

QString LanguageChoice::choose(QLocale::Language userLanguage) const
{
    if (switchFR)
        return QStringLiteral("FR");
    if (switchUS)
        return QStringLiteral("US");
    if (!langue.isEmpty())
        return langue;
    return userLanguage == QLocale::French ? QStringLiteral("FR") : QStringLiteral("US");
}
