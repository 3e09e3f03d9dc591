/*
 * Keeps an ini file as a list of text lines, decoded from and encoded to Windows-1252, so
 * comments, order and key spelling survive a rewrite. Every lookup rescans the lines: findSection
 * locates the first section with the name, case-insensitively, and findKey the first matching key
 * inside it. The read methods build on rawValue, the write methods edit or insert single lines,
 * and save writes the whole file through AtomicFile.
 */
#include "model/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Win1252.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The name of a section header line, or nothing for any other line.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// The key name of a "key=value" line, or nothing for a line without '='.
std::optional<QString> keyName(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return line.left(eq).trimmed();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a value would cut the file's line in two and make the rest a stray line.
QString oneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// What the reader would strip (blanks at either end, one pair of enclosing quotes) is kept inside
// quotes of our own; any other value is written as it is, as the format's other writers do.
QString quotedIfNeeded(const QString& value)
{
    if (value.isEmpty())
        return value;
    const bool blankEnd = value.front().isSpace() || value.back().isSpace();
    const bool enclosed = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                          value.back() == value.front();
    return blankEnd || enclosed ? u'"' + value + u'"' : value;
}
} // namespace

void IniFile::load(const QString& path)
{
    // Cleared first, so a missing file loads as an empty one.
    m_lines.clear();
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PixError(ErrorKey::ReadFile, {path, ErrorArg::of(file)});
    const QByteArray bytes = file.readAll();
    // Catches read failures that occur after a successful open.
    if (file.error() != QFileDevice::NoError)
        throw PixError(ErrorKey::ReadFile, {path, ErrorArg::of(file)});
    setBytes(bytes);
}

void IniFile::save(const QString& path) const
{
    AtomicFile::write(path, toBytes());
}

QByteArray IniFile::toBytes() const
{
    return Win1252::encodeLines(m_lines);
}

void IniFile::setBytes(const QByteArray& bytes)
{
    m_lines = Win1252::decodeLines(bytes);
}

std::optional<IniFile::Section> IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines.at(i));
        if (!name || !sameName(*name, section))
            continue;
        Section s;
        s.header = i;
        s.end = i + 1;
        // end is exclusive: it stops at the next header or at the end of the file, so a section
        // includes its trailing blank lines.
        while (s.end < m_lines.size() && !sectionName(m_lines.at(s.end)))
            ++s.end;
        return s;
    }
    return std::nullopt;
}

qsizetype IniFile::findKey(const Section& s, const QString& key) const
{
    for (qsizetype i = s.header + 1; i < s.end; ++i) {
        const auto name = keyName(m_lines.at(i));
        if (name && sameName(*name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::rawValue(const QString& section, const QString& key) const
{
    const auto s = findSection(section);
    if (!s)
        return std::nullopt;
    const qsizetype i = findKey(*s, key);
    if (i < 0)
        return std::nullopt;
    const QString& line = m_lines.at(i);
    // Everything after the first "=", untrimmed: "a=b=c" gives "b=c".
    return line.mid(line.indexOf(u'=') + 1);
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return rawValue(section, key).has_value();
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    const auto s = findSection(section);
    if (!s)
        return names;
    for (qsizetype i = s->header + 1; i < s->end; ++i) {
        const auto name = keyName(m_lines.at(i));
        // Duplicate names collapse case-insensitively, keeping the first spelling; lines with an
        // empty name are skipped.
        if (name && !name->isEmpty() && !names.contains(*name, Qt::CaseInsensitive))
            names << *name;
    }
    return names;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const auto raw = rawValue(section, key);
    if (!raw)
        return def;
    // Trim first, then strip one pair of matching quotes: the value  "x "  (quotes included) reads
    // as "x ".
    QString value = raw->trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    value.truncate(kMaxValueLength);
    return value;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    // An absent key or a non-integer value gives def.
    return parseInteger(readString(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero integer is true; text such as "yes" falls back to def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // The inverse of readString's stripping: " a" is stored as "\" a\"" so that it reads back with
    // its blank.
    const QString clean = quotedIfNeeded(oneLine(value));
    const auto s = findSection(section);
    if (!s) {
        // A new section goes at the end of the file, separated from the previous line by one blank
        // line.
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(key + u'=' + clean);
        return;
    }
    const qsizetype i = findKey(*s, key);
    if (i >= 0) {
        // Keep the spelling of the name already in the file.
        m_lines[i] = *keyName(m_lines.at(i)) + u'=' + clean;
        return;
    }
    // After the section's last non-blank line, so the blank line before the next section stays.
    qsizetype at = s->end;
    // For the lines "[S]", "a=1", "", "[T]", the new key goes after "a=1", ahead of the blank
    // line.
    while (at - 1 > s->header && m_lines.at(at - 1).trimmed().isEmpty())
        --at;
    m_lines.insert(at, key + u'=' + clean);
}

void IniFile::writeInteger(const QString& section, const QString& key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const auto s = findSection(section);
    if (!s)
        return;
    const qsizetype i = findKey(*s, key);
    // Only the first occurrence of the key is removed.
    if (i >= 0)
        m_lines.removeAt(i);
}

// Accepts an optional sign, then an optional "0x" or "$" for hexadecimal, then digits only; blanks
// anywhere fail.
std::optional<int> IniFile::parseInteger(const QString& text)
{
    QStringView t(text);
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'-' || t.front() == u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Decimal stops at the int range; hexadecimal may use all 32 bits.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (const QChar c : t) {
        const char16_t u = c.toLower().unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + quint64(digit);
        if (value > limit)
            return std::nullopt;
    }
    // Hexadecimal is read as 32-bit two's complement: "$FFFFFFFF" becomes -1.
    const qint64 signedValue = base == 16 ? qint64(qint32(quint32(value))) : qint64(value);
    return int(negative ? -signedValue : signedValue);
}
