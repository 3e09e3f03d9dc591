/*
 * Parses "key=value" lines into a hash of case-folded keys while keeping every raw line, and
 * offers static helpers that turn a value into line-broken fields split at "~".
 */
#include "intl/LanguageTable.h"

#include "platform/Win1252.h"

LanguageTable::LanguageTable(const QStringList& lines) : m_lines(lines)
{
    for (const QString& line : lines) {
        const qsizetype equal = line.indexOf(u'=');
        // -1 is a line with no "=", 0 a line starting with "=": neither has a key.
        if (equal <= 0)
            continue; // no key on this line
        const QString key = foldKey(line.left(equal));
        // Only the first line of a key is kept; later duplicates stay in m_lines but are never
        // looked up.
        if (!m_values.contains(key))
            m_values.insert(key, line.mid(equal + 1));
    }
}

LanguageTable LanguageTable::fromBytes(const QByteArray& text)
{
    return LanguageTable(Win1252::decodeLines(text));
}

QString LanguageTable::value(const QString& key) const
{
    return m_values.value(foldKey(key));
}

bool LanguageTable::contains(const QString& key) const
{
    return m_values.contains(foldKey(key));
}

QString LanguageTable::withLineBreaks(const QString& value)
{
    QString text = value;
    return text.replace(u'|', QStringLiteral("\r\n"));
}

QStringList LanguageTable::fields(const QString& value)
{
    return withLineBreaks(value).split(u'~');
}

QString LanguageTable::field(const QStringList& fields, int number)
{
    // Field numbers count from 1, so 0, negative numbers and numbers past the end all give an
    // empty text.
    return number >= 1 && number <= fields.size() ? fields.at(number - 1) : QString();
}

QString LanguageTable::filterText(const QString& field)
{
    QString text = field;
    // Reverses the substitution the form export makes, after withLineBreaks has already run.
    return text.replace(QChar(0xA4), u'|');
}

QString LanguageTable::foldKey(const QString& key)
{
    // Case folding treats more letters as equal than lower-casing does, both on insertion and on
    // lookup.
    return key.toCaseFolded();
}
