/*
 * Converts a corner's font and effect settings to and from the two comma-separated strings stored
 * in the settings file. TextToFont and FontToText form one pair, TextToStyle and StyleToText the
 * other. field() returns the 1-based field, or an empty string past the end, so a short string
 * falls back to defaults for its missing parts.
 */
#include "model/CornerTextCodec.h"

#include "model/IniFile.h"

#include <QStringList>

namespace {
constexpr int kDefaultSize = 8;
constexpr qint64 kDefaultFontColor = 0x0000FFFF;
constexpr qint64 kDefaultEffectColor = 0xFFFFFF;
const QString kDefaultFace = QStringLiteral("Arial");

QString field(const QStringList& fields, int number)
{
    // Numbers start at 1; a number past the last field gives an empty string rather than an
    // out-of-range access.
    return number <= fields.size() ? fields.at(number - 1) : QString();
}
} // namespace

void TextToFont(const QString& text, TCornerText& corner)
{
    if (text.isEmpty()) {
        corner.Font.reset();
        return;
    }
    // An existing font is kept, so an empty face field leaves its family unchanged.
    if (!corner.Font)
        corner.Font = QFont(kDefaultFace);
    QFont& font = *corner.Font;
    const QStringList fields = text.split(u',');

    const QString face = field(fields, 1);
    if (!face.isEmpty())
        font.setFamily(face);

    // A size of 0 or less names no font size at all: take the default rather than a broken font.
    const int size = IniFile::parseInteger(field(fields, 2).trimmed()).value_or(kDefaultSize);
    font.setPointSize(size > 0 ? size : kDefaultSize);

    corner.FontColor = IniFile::parseInteger(field(fields, 3).trimmed()).value_or(kDefaultFontColor);

    const QString styles = field(fields, 4);
    // Each style letter counts wherever it appears in field 4, in any order.
    font.setBold(styles.contains(u'G'));
    font.setItalic(styles.contains(u'I'));
    font.setUnderline(styles.contains(u'S'));
    font.setStrikeOut(styles.contains(u'B'));
}

QString FontToText(const TCornerText& corner)
{
    if (!corner.Font)
        return {};
    const QFont& font = *corner.Font;
    QString styles;
    if (font.bold())
        styles += u'G';
    if (font.italic())
        styles += u'I';
    if (font.underline())
        styles += u'S';
    if (font.strikeOut())
        styles += u'B';
    // pointSize() is not positive for a font sized in pixels, so 8 is written in its place.
    const int size = font.pointSize() > 0 ? font.pointSize() : kDefaultSize;
    QString text = font.family() + u',' + QString::number(size) + u',' + QString::number(corner.FontColor);
    // With no style the text keeps only three fields, "Arial,8,65535".
    if (!styles.isEmpty())
        text += u',' + styles;
    return text;
}

void TextToStyle(const QString& text, TCornerText& corner)
{
    const QStringList fields = text.split(u',');
    const QString mode = field(fields, 1).trimmed();
    // Any mode other than "1" or "2", blank included, clears both flags.
    corner.Outline = mode == u"1";
    corner.Shadow = mode == u"2";
    corner.EffectColor = kDefaultEffectColor;
    const QString color = field(fields, 2).trimmed();
    if (!color.isEmpty())
        corner.EffectColor = IniFile::parseInteger(color).value_or(kDefaultEffectColor);
}

QString StyleToText(const TCornerText& corner)
{
    // Outline takes precedence when both flags are set, so "1" is written.
    const char* mode = corner.Outline ? "1" : corner.Shadow ? "2" : "0";
    return QLatin1StringView(mode) + u',' + QString::number(corner.EffectColor);
}
