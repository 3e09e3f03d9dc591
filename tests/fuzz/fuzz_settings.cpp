// The settings file as the program reads it: its Windows-1252 lines, every key of the table through
// the INI layer's rules, and the settings with the problems a load reports. Then one key is written
// as the program writes it: it reads back as written, and no other key changes.
#include "FuzzSetup.h"

#include "model/IniFile.h"
#include "model/Settings.h"
#include "model/SettingsFile.h"
#include "model/SettingsTable.h"
#include "platform/Win1252.h"

#include <QHash>
#include <QMap>

namespace {
// CR LF, a lone CR and a lone LF each end a line; a last line without one gets one.
QByteArray withCrLf(const QByteArray& bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

void checkWin1252(const QByteArray& bytes)
{
    const QString text = Win1252::decode(bytes);
    Fuzz::check(text.size() == bytes.size(), "one character per byte");
    Fuzz::check(Win1252::encode(text) == bytes, "a byte does not come back", bytes);
    Fuzz::check(Win1252::unencodable(text).isEmpty(), "a decoded character cannot be written");
    Fuzz::check(Win1252::encodeLines(Win1252::decodeLines(bytes)) == withCrLf(bytes),
                "lines do not come back with CR LF", bytes);

    // The same bytes taken as UTF-8, as a text typed into the program: what cannot be held is '?'.
    const QString typed = QString::fromUtf8(bytes);
    const QByteArray written = Win1252::encode(typed);
    if (Win1252::unencodable(typed).isEmpty())
        Fuzz::check(Win1252::decode(written) == typed, "a text that fits does not come back", bytes);
    else
        Fuzz::check(written.contains('?'), "a character that does not fit left no '?'", bytes);
}

// Every key of the file the program could ask for: the table's and those each section holds, by
// their names as the file matches them (letter case folded).
QMap<QPair<QString, QString>, QString> everyValue(const IniFile& ini)
{
    QMap<QPair<QString, QString>, QString> values;
    for (const SettingRow& row : SettingsTable::rows()) {
        const QString section = QLatin1StringView(row.section);
        if (row.name)
            values.insert({section, QString(QLatin1StringView(row.name)).toCaseFolded()},
                          ini.readString(section, QLatin1StringView(row.name)));
        for (const QString& key : ini.keys(section))
            values.insert({section, key.toCaseFolded()}, ini.readString(section, key));
    }
    return values;
}

// Values the program may write, the awkward ones among them.
const QStringList& writtenValues()
{
    static const QStringList values = {QString(),
                                       QStringLiteral("0"),
                                       QStringLiteral("  blanks around  "),
                                       QStringLiteral("\"quoted\""),
                                       QStringLiteral("two\r\nlines"),
                                       QStringLiteral("a=b [c]"),
                                       QStringLiteral("Sésame €"),
                                       QString(IniFile::kMaxValueLength + 10, u'x')};
    return values;
}

// What readString gives for a value written: the value itself on one line, cut to the limit (the
// blanks and quotes the reader strips are kept inside quotes of the writer's own).
QString readBack(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return value.left(IniFile::kMaxValueLength);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkWin1252(bytes);

    IniFile ini;
    ini.setBytes(bytes);
    const auto before = everyValue(ini);
    for (const QString& value : before)
        Fuzz::check(value.size() <= IniFile::kMaxValueLength, "a value over the length limit");

    Settings settings;
    const QList<SettingsFile::Problem> problems = SettingsFile::read(ini, settings);
    for (const SettingsFile::Problem& problem : problems)
        Fuzz::check(problem.key.startsWith(u'[') && problem.stored != problem.used, "a problem that is none",
                    problem.key.toUtf8());

    // One key, chosen by the input, written with one of the values.
    const auto& rows = SettingsTable::rows();
    const std::size_t hash = qHash(bytes);
    const SettingRow& row = rows[hash % rows.size()];
    if (!row.name)
        return 0;
    const QString section = QLatin1StringView(row.section);
    const QString name = QLatin1StringView(row.name);
    const QString value =
        writtenValues().at(qsizetype((hash / rows.size()) % std::size_t(writtenValues().size())));
    ini.writeString(section, name, value);
    Fuzz::check(ini.readString(section, name) == readBack(value), "a written key does not read back",
                (section + u' ' + name + u'=' + value).toUtf8());
    auto after = everyValue(ini);
    after.remove({section, name.toCaseFolded()});
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString old = before.value(it.key());
        Fuzz::check(
            it.value() == old, "writing one key changed another",
            (it.key().first + u' ' + it.key().second + u'=' + old + QStringLiteral(" -> ") + it.value())
                .toUtf8());
    }
    return 0;
}
