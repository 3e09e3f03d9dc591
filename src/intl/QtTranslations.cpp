/*
 * Installs the Qt translation catalogue that matches a table code. The installed translator and
 * its language live in file-level state, so each call first removes what the previous call
 * installed. installed() reports that language.
 */
#include "intl/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {
std::unique_ptr<QTranslator> g_translator;
QString g_language;

// The Qt locale of a table code; English needs none.
QLocale::Language languageOf(const QString& code)
{
    // Only "FR", in any letter case, maps to French; every other code counts as English.
    if (code.compare(QLatin1String("FR"), Qt::CaseInsensitive) == 0)
        return QLocale::French;
    return QLocale::English;
}
} // namespace

bool QtTranslations::use(const QString& code)
{
    if (g_translator) {
        // Removed from the application before it is deleted, so the application never holds a
        // dangling translator.
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
        g_language.clear();
    }
    const QLocale::Language language = languageOf(code);
    // Both cases return with no translation installed, the previous one having already been
    // removed above.
    if (language == QLocale::English || !QCoreApplication::instance())
        return false;
    auto translator = std::make_unique<QTranslator>();
    // "qt_fr" gathers the catalogues of every Qt module.
    if (!translator->load(QLocale(language), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    g_translator = std::move(translator);
    // Keeps only the language part of the locale name: "fr_FR" becomes "fr".
    g_language = QLocale(language).name().section(u'_', 0, 0);
    return true;
}

QString QtTranslations::installed()
{
    return g_language;
}
