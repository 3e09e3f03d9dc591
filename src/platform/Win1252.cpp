/*
 * Converts between QString and Windows-1252 bytes one UTF-16 unit at a time. Bytes below 0x80 and
 * from 0xA0 up map to the code point of the same value, 0x80 to 0x9F go through kHigh, and
 * reverseTable inverts kHigh for encoding. unencodable applies the same tests as encode, and the
 * line functions wrap encode and decode around line-break handling.
 */
#include "platform/Win1252.h"

#include <QHash>
#include <QStringList>

namespace {
// 0x80..0x9F; 0 marks the five unassigned bytes, read as the C1 control of the same number.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

const QHash<char16_t, char>& reverseTable()
{
    // Built once on first use; an unassigned byte is keyed by its own C1 code point, so decoding
    // it and encoding the result gives the same byte back.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < 32; ++i)
            t.insert(kHigh[i] ? kHigh[i] : char16_t(0x80 + i), char(0x80 + i));
        return t;
    }();
    return table;
}
} // namespace

QByteArray Win1252::encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    const auto& table = reverseTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // These code points equal their byte; for example, U+00E9 becomes 0xE9.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(char(c));
            continue;
        }
        const auto it = table.constFind(c);
        if (it != table.constEnd()) {
            out.append(it.value());
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one '?' for the whole character
        out.append('?');
    }
    return out;
}

QString Win1252::unencodable(const QString& text)
{
    QString out;
    const auto& table = reverseTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // These are the same tests encode makes, so what is listed here is exactly what encode
        // turns into '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || table.contains(c))
            continue;
        const qsizetype n =
            QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString ch = text.mid(i, n);
        if (!out.contains(ch))
            out += ch;
        // Steps past the low half of a surrogate pair that was taken with its high half.
        i += n - 1;
    }
    return out;
}

QString Win1252::decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // An unassigned byte keeps its own value as its code point, like every byte outside 0x80
        // to 0x9F.
        if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80])
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

QByteArray Win1252::encodeLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += encode(line);
        // Every line, the last one included, ends in CR LF: {"a", "b"} gives "a\r\nb\r\n", and an
        // empty list gives no bytes.
        out += "\r\n";
    }
    return out;
}

QStringList Win1252::decodeLines(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(decode(bytes.mid(start, i - start)));
        // CR LF counts as one break, but LF then LF counts as two: "a\r\n\nb" gives "a", "" and
        // "b".
        if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break forms a line; "a\n" gives only "a", and no bytes give no lines.
    if (start < n)
        lines.append(decode(bytes.mid(start)));
    return lines;
}
