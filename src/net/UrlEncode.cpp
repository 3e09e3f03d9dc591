/*
 * Percent-encodes text one character at a time: each character, a surrogate pair kept whole,
 * becomes its bytes, and each byte is kept as is or written as % and two hex digits.
 */
#include "net/UrlEncode.h"

#include "platform/Win1252.h"

namespace {
bool keptAsIs(unsigned char b)
{
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        return true;
    switch (b) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
        return true;
    default:
        return false;
    }
}

// The bytes of one character (one code point, a surrogate pair taken whole).
QByteArray characterBytes(const QString& character)
{
    const QByteArray single = Win1252::encode(character);
    // A result of "?" for any character but "?" itself counts as one Windows-1252 cannot hold, so
    // its UTF-8 bytes are used instead.
    if (single != "?" || character == QLatin1String("?"))
        return single;
    return character.toUtf8();
}
} // namespace

QString UrlEncode(const QString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // A high surrogate followed by a low one is one code point; an unpaired surrogate is taken
        // alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray bytes = characterBytes(text.mid(i, length));
        i += length - 1;
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (keptAsIs(b)) {
                out += QLatin1Char(ch);
            } else {
                out += QLatin1Char('%');
                // High nibble, then low: byte 0xE9 gives %E9, and a space gives %20.
                out += QLatin1Char(kHex[b >> 4]);
                out += QLatin1Char(kHex[b & 0x0F]);
            }
        }
    }
    return out;
}
