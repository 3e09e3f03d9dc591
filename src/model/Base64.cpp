/*
 * Converts between bytes and standard Base64 text. encode packs each 3 bytes into a 24-bit group
 * and emits 4 characters, padding a short last group with "=". decode reverses this through
 * sextet(), which maps a character to 0..63 or -1, and returns an empty array on any invalid
 * input.
 */
#include "model/Base64.h"

#include <algorithm>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}
} // namespace

QString Base64::encode(const QByteArray& bytes)
{
    QString out;
    // Four characters per started 3-byte group: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, bytes.size() - i);
        quint32 group = 0;
        for (qsizetype k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes.at(i + k)) : 0u);
        for (qsizetype k = 0; k < 4; ++k)
            out += k <= n ? QChar(kAlphabet[(group >> (18 - 6 * k)) & 0x3F]) : QChar(u'=');
    }
    return out;
}

QByteArray Base64::decode(const QString& text)
{
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return {};
    qsizetype padding = 0;
    // Padding is only detected at the end; an "=" anywhere else fails in sextet().
    if (text.at(size - 1) == u'=')
        padding = text.at(size - 2) == u'=' ? 2 : 1;
    QByteArray out;
    out.reserve(size / 4 * 3);
    quint32 group = 0;
    for (qsizetype i = 0; i < size - padding; ++i) {
        const int v = sextet(text.at(i));
        if (v < 0)
            return {};
        group = (group << 6) | quint32(v);
        if (i % 4 == 3) {
            out += char((group >> 16) & 0xFF);
            out += char((group >> 8) & 0xFF);
            out += char(group & 0xFF);
            group = 0;
        }
    }
    // Leftover sextets: two hold 12 bits, whose top 8 are one byte; three hold 18 bits, which give
    // two bytes. "TQ": 19<<6|16 = 0x4D0, and 0x4D0>>4 = 0x4D.
    if (padding == 2) {
        out += char((group >> 4) & 0xFF);
    } else if (padding == 1) {
        out += char((group >> 10) & 0xFF);
        out += char((group >> 2) & 0xFF);
    }
    return out;
}
