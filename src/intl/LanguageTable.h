#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

// One language table: lines "key=value". Keys ignore letter case and the first line of a key wins.
// A value is used through its fields: "|" is a line break, "~" separates the fields.
class LanguageTable
{
public:
    LanguageTable() = default;
    explicit LanguageTable(const QStringList& lines);
    // Windows-1252 text; lines end at CR LF, a lone LF or a lone CR.
    static LanguageTable fromBytes(const QByteArray& text);

    const QStringList& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }

    // The raw value of the key's first line; a null text when no line has the key.
    QString value(const QString& key) const;
    bool contains(const QString& key) const;

    // "|" turned into CR LF.
    static QString withLineBreaks(const QString& value);
    // Line breaks first, then the split at "~". A value without "~" is field 1 alone.
    static QStringList fields(const QString& value);
    // Fields count from 1; a field beyond the last one is empty.
    static QString field(const QStringList& fields, int number);
    // In a file filter "¤" stands for the "|" between entries, so it survives the line-break rule.
    static QString filterText(const QString& field);

private:
    static QString foldKey(const QString& key);

    QStringList m_lines;
    QHash<QString, QString> m_values;
};
