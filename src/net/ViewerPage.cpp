/*
 * Picks French or English for the viewer page from the browser's Accept-Language header. Each
 * language's page is built once from the resource file, its placeholders replaced by escaped words
 * from a built-in language table, and kept in statics behind once-flags.
 */
#include "net/ViewerPage.h"

#include "intl/Language.h"

#include <QFile>
#include <QString>
#include <mutex>

namespace {
QByteArray escaped(const QString& text)
{
    // toHtmlEscaped covers < > & and double quotes; single quotes are escaped here as well.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")).toUtf8();
}

QByteArray build(bool french)
{
    QFile file(QStringLiteral(":/web/view.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray page = file.readAll();
    const std::shared_ptr<const LanguageTable> table =
        BuiltInLanguageTable(french ? QStringLiteral("FR") : QStringLiteral("US"));
    const auto word = [&table](const char* key) {
        const QString name = QString::fromLatin1(key);
        // Without a table, the key itself is put in the page.
        return escaped(table ? Msg(*table, name) : name);
    };
    page.replace("@LANG@", french ? "fr" : "en");
    page.replace("@TITLE@", word("ViewTitle"));
    page.replace("@LIVE@", word("ViewLive"));
    page.replace("@STILL@", word("ViewStill"));
    page.replace("@WAITING@", word("ViewWaiting"));
    page.replace("@TAKEN@", word("ViewTaken"));
    return page;
}
} // namespace

bool ViewerPage::prefersFrench(std::string_view acceptLanguage, bool interfaceFrench)
{
    // "fr-CH, fr;q=0.9, en;q=0.8, *;q=0.5": the highest weight wins, the first on a tie.
    int best = -1;
    bool french = interfaceFrench;
    while (!acceptLanguage.empty()) {
        const std::size_t comma = acceptLanguage.find(',');
        std::string_view item = acceptLanguage.substr(0, comma);
        acceptLanguage =
            comma == std::string_view::npos ? std::string_view() : acceptLanguage.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const QByteArray tag =
            QByteArray(item.data(), qsizetype(item.substr(0, semicolon).size())).trimmed().toLower();
        int weight = 1000;
        if (semicolon != std::string_view::npos) {
            const QByteArray parameter =
                QByteArray(item.data() + semicolon + 1, qsizetype(item.size() - semicolon - 1)).trimmed();
            // An item whose parameter is not q, or whose q lies outside 0..1, is skipped entirely.
            if (!parameter.startsWith("q="))
                continue;
            bool ok = false;
            const double q = parameter.mid(2).toDouble(&ok);
            if (!ok || q < 0 || q > 1)
                continue;
            // Weights become rounded thousandths: q=0.85 gives 850, and an item without a
            // parameter counts as 1000.
            weight = int(q * 1000 + 0.5);
        }
        const bool isFrench = tag == "fr" || tag.startsWith("fr-");
        const bool isEnglish = tag == "en" || tag.startsWith("en-");
        // Strictly greater keeps the first on a tie, and q=0 never chooses: "en;q=0.8, fr;q=0.8"
        // gives English.
        if ((isFrench || isEnglish) && weight > 0 && weight > best) {
            best = weight;
            french = isFrench;
        }
    }
    return french;
}

QByteArray ViewerPage::html(bool french)
{
    static std::once_flag made[2];
    static QByteArray pages[2];
    // Index 1 is French, 0 English; an empty page from a failed build stays cached as well.
    std::call_once(made[french ? 1 : 0], [french] { pages[french ? 1 : 0] = build(french); });
    return pages[french ? 1 : 0];
}
