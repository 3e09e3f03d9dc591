#pragma once

#include <QLocale>
#include <QString>

// What decides the language: the "FR" and "US" command-line switches and the `Langue` setting.
struct LanguageChoice
{
    bool switchFR = false;
    bool switchUS = false;
    QString langue; // empty: automatic

    // First match wins: switch FR, switch US, the setting as written, a French-speaking user, else US.
    QString choose(QLocale::Language userLanguage) const;
};
