// The corner texts as the settings file and the text-areas dialog give them: the font and style
// strings, the date and time codes stamped into the picture, and the codes of dated remote names.
// Input: a font string, a style string and a text, each ended by a line break.
#include "FuzzSetup.h"

#include "imaging/CornerCodes.h"
#include "imaging/NameCodes.h"
#include "model/CornerTextCodec.h"

namespace {
// Midnight, a second before it, and a leap-year day: the instants whose texts differ most.
const QDateTime kInstants[] = {QDateTime(QDate(2024, 2, 29), QTime(0, 0)),
                               QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    Fuzz::Input input(data, size);
    const QString fontText = QString::fromUtf8(input.until('\n'));
    const QString styleText = QString::fromUtf8(input.until('\n'));
    const QString text = QString::fromUtf8(input.rest());

    // A corner's font and style as stored read back the same from what is stored.
    TCornerText corner;
    TextToFont(fontText, corner);
    TextToStyle(styleText, corner);
    Fuzz::check(corner.Font.has_value() == !fontText.isEmpty(), "a font without its text");
    const QString font = FontToText(corner);
    const QString style = StyleToText(corner);
    TCornerText again;
    TextToFont(font, again);
    TextToStyle(style, again);
    Fuzz::check(FontToText(again) == font, "a font string does not read back",
                (fontText + QStringLiteral(" -> ") + font).toUtf8());
    Fuzz::check(StyleToText(again) == style, "a style string does not read back",
                (styleText + QStringLiteral(" -> ") + style).toUtf8());

    for (const QDateTime& when : kInstants) {
        const QString stamped = ExpandCornerCodes(text, when);
        Fuzz::check(stamped.size() >= 2 && stamped.front() == u' ' && stamped.back() == u' ',
                    "a stamped text without its blanks", text.toUtf8());
        // No code makes a folder: a name keeps its parts.
        const QString name = ExpandNameCodes(text, when);
        Fuzz::check(name.count(u'/') == text.count(u'/'), "a code made a folder",
                    (text + QStringLiteral(" -> ") + name).toUtf8());
    }
    return 0;
}
