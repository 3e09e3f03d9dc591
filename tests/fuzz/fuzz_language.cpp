// A language table as the program reads one: its lines, each key's value through its fields, and
// every message filled in with arguments as the program fills them ("%s", "%-8.3d", "%%").
#include "FuzzSetup.h"

#include "intl/Language.h"
#include "intl/LanguageTable.h"

#include <QSet>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    const LanguageTable table =
        LanguageTable::fromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringList args = {QStringLiteral("42"), QStringLiteral("-7"), QStringLiteral("text %s %d")};
    QSet<QString> seen;
    for (const QString& line : table.lines()) {
        const qsizetype equal = line.indexOf(u'=');
        if (equal <= 0)
            continue;
        const QString key = line.left(equal);
        // The first line of a key wins.
        if (!seen.contains(key.toCaseFolded())) {
            seen.insert(key.toCaseFolded());
            Fuzz::check(table.contains(key) && table.value(key) == line.mid(equal + 1),
                        "a key's value is not its first line's", line.toUtf8());
        }
        // Keys ignore letter case (ASCII keys here: other scripts fold in ways of their own).
        const bool ascii = std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            Fuzz::check(table.value(key.toUpper()) == table.value(key.toLower()), "a key depends on its case",
                        key.toUtf8());
        const QString value = table.value(key);
        Fuzz::check(LanguageTable::fields(value).size() == value.count(u'~') + 1, "fields lost or made",
                    value.toUtf8());
        if (key.startsWith(QLatin1String("Messages."), Qt::CaseInsensitive)) {
            const QString message = key.mid(9);
            const QString filled = MsgFmt(table, message, args);
            // Without arguments nothing is filled in: only "%%" changes.
            const QString bare = MsgFmt(table, message, {});
            Fuzz::check(bare.size() <= Msg(table, message).size(), "a message grew with nothing to fill in",
                        value.toUtf8());
            // Each argument goes in at most once, padded to at most a thousand characters: a table
            // cannot make a message of gigabytes.
            const qsizetype most = Msg(table, message).size() + args.size() * 1000;
            Fuzz::check(filled.size() <= most, "a message grew past its arguments", value.toUtf8());
        }
    }
    return 0;
}
