#include "imaging/CornerDrawing.h"

#include "imaging/ColorValue.h"
#include "platform/PixError.h"

#include <QCache>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

namespace {
constexpr int kWideCharacter = 20; // from this width on, an outlined character gets 4 copies, not 8

// The pixel positions of one outline copy relative to the character.
constexpr QPoint kDiagonals[] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
constexpr QPoint kStraights[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

// Draws a string's glyphs with (x, y) the top-left of its cell.
void drawAt(QPainter& painter, const QFontMetrics& fm, int x, int y, const QString& s)
{
    painter.drawText(QPoint(x, y + fm.ascent()), s);
}

// An outlined character as its drawings leave it (the effect copies, then the character), so
// that a character is one image copy. Text is drawn without smoothing, so every pixel of the
// image is either untouched or the last colour drawn there: copying it over the picture gives
// what the drawings would.
struct OutlinedChar
{
    QImage image;
    QPoint at;     // the image's top-left relative to the character's cell
    int width = 0; // the character's own width
};

OutlinedChar renderOutlined(const QString& ch, const QFont& font, const QFontMetrics& fm, const QColor& own,
                            const QColor& effect)
{
    const int cw = fm.horizontalAdvance(ch);
    // The glyph's ink may stand outside its cell (accents, descenders, bearings, italics).
    const QRect area = fm.boundingRect(ch)
                           .translated(0, fm.ascent())
                           .united(QRect(0, 0, cw, fm.height()))
                           .adjusted(-3, -3, 3, 3);
    OutlinedChar out{QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft(), cw};
    out.image.fill(Qt::transparent);
    QPainter p(&out.image);
    p.setFont(font);
    p.translate(-area.topLeft());
    p.setPen(effect);
    for (const QPoint& d : kDiagonals)
        drawAt(p, fm, d.x(), d.y(), ch);
    if (cw < kWideCharacter)
        for (const QPoint& d : kStraights)
            drawAt(p, fm, d.x(), d.y(), ch);
    p.setPen(own);
    drawAt(p, fm, 0, 0, ch);
    return out;
}

// Outlined characters kept between pictures, since a corner's text changes only in a few digits;
// style is what the drawing depends on besides the character (font and colours).
const OutlinedChar& outlinedChar(const QString& style, const QString& ch, const QFont& font,
                                 const QFontMetrics& fm, const QColor& own, const QColor& effect)
{
    thread_local QCache<QString, OutlinedChar> cache(2048);
    const QString key = style + ch;
    if (OutlinedChar* found = cache.object(key))
        return *found;
    auto* made = new OutlinedChar(renderOutlined(ch, font, fm, own, effect));
    cache.insert(key, made);
    return *made;
}

// The walk of an outlined text: each character that is not a blank with its x and width; a
// character is one code point, so that a surrogate pair is never split, and blanks only advance.
template <class Visit> void forEachOutlinedChar(const QString& s, int x, const QFontMetrics& fm, Visit visit)
{
    const int blank = fm.horizontalAdvance(u' ');
    int cx = x;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = (s.at(i).isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        const QString ch = s.mid(i, n);
        i += n;
        if (ch == u" ") {
            cx += blank;
            continue;
        }
        const int cw = fm.horizontalAdvance(ch);
        visit(ch, cx, cw);
        cx += cw;
    }
}

// A text key without its font key leaves a corner that cannot be drawn.
const QFont& requireFont(const TCornerText& corner, const QString& code = QString())
{
    if (!corner.Font)
        throw PixError(ErrorKey::NoFont, {code.isEmpty() ? QString() : code + u' ', corner.Text});
    return *corner.Font;
}

void drawCorners(QImage& picture, const CornerTexts& corners, const CornerClock& clock)
{
    if (picture.isNull())
        return;
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_ARGB32:
        break;
    default:
        picture.convertTo(QImage::Format_RGB32);
    }
    // Point sizes are turned into pixels by the font itself; the picture's resolution plays no part.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    const int w = picture.width();
    const int h = picture.height();
    for (int c = 0; c < int(corners.size()); ++c) {
        const TCornerText& corner = corners[size_t(c)];
        if (corner.Text.isEmpty())
            continue;
        const QFont font = CornerDrawingFont(requireFont(corner, QLatin1StringView(kCornerCodes[c])));
        const QString s = ExpandCornerCodes(corner.Text, clock ? clock() : QDateTime::currentDateTime());
        const QFontMetrics fm(font, &picture);
        const int x = (c == HG || c == BG) ? 2 : w - fm.horizontalAdvance(s) - 2;
        // The bottom corners stand on the height of a blank (the line height), whatever the text.
        const int y = (c == HG || c == HD) ? 2 : h - fm.height() - 2;
        DrawCornerText(painter, s, x, y, corner);
    }
}
} // namespace

QFont CornerDrawingFont(const QFont& source)
{
    QFont font = source;
    if (source.pointSizeF() > 0)
        font.setPixelSize(qMax(1, qRound(source.pointSizeF() * 96.0 / 72.0)));
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    return font;
}

void DrawCornerText(QPainter& painter, const QString& s, int x, int y, const TCornerText& corner)
{
    const QFont font = CornerDrawingFont(requireFont(corner));
    const QFontMetrics fm(font, painter.device());
    painter.setFont(font);
    const QColor own = ColorValue::toColor(corner.FontColor);
    const QColor effect = ColorValue::toColor(corner.EffectColor);
    const bool boxed = !ColorValue::isTransparent(corner.BackColor);
    // With a box, every cell the drawings fill is filled before any glyph is drawn, so that no
    // cell covers what an earlier drawing left: an italic character's overhang, the outline or
    // the shadow.
    if (boxed) {
        const QColor back = ColorValue::toColor(corner.BackColor);
        painter.fillRect(QRect(x - 1, y - 1, fm.horizontalAdvance(s) + 3, fm.height() + 2), back);
        if (corner.Outline)
            forEachOutlinedChar(s, x, fm, [&](const QString&, int cx, int cw) {
                for (const QPoint& d : kDiagonals)
                    painter.fillRect(QRect(cx + d.x(), y + d.y(), cw, fm.height()), back);
                if (cw < kWideCharacter)
                    for (const QPoint& d : kStraights)
                        painter.fillRect(QRect(cx + d.x(), y + d.y(), cw, fm.height()), back);
                painter.fillRect(QRect(cx, y, cw, fm.height()), back);
            });
        else if (corner.Shadow)
            painter.fillRect(QRect(x + 1, y + 1, fm.horizontalAdvance(s), fm.height()), back);
    }

    if (corner.Outline) {
        // Character by character, each advancing by its own width.
        const QString style = font.toString() + u'|' + QString::number(own.rgba()) + u'|' +
                              QString::number(effect.rgba()) + u'|';
        forEachOutlinedChar(s, x, fm, [&](const QString& ch, int cx, int) {
            const OutlinedChar& drawn = outlinedChar(style, ch, font, fm, own, effect);
            painter.drawImage(QPoint(cx, y) + drawn.at, drawn.image);
        });
        return;
    }
    if (corner.Shadow) {
        painter.setPen(effect);
        drawAt(painter, fm, x + 1, y + 1, s);
    }
    painter.setPen(own);
    drawAt(painter, fm, x, y, s);
}

void DrawCornerTexts(QImage& picture, const CornerTexts& corners, const CornerClock& clock)
{
    drawCorners(picture, corners, clock);
}

void DrawCornerTexts(QImage& target, const QString& bmpPath, const CornerTexts& corners,
                     const QSize& emptySize, const CornerClock& clock)
{
    if (QFileInfo::exists(bmpPath)) {
        QImageReader reader(bmpPath);
        QImage loaded = reader.read();
        if (loaded.isNull())
            throw PixError(ErrorKey::ReadImage, {bmpPath, reader.errorString()});
        target = std::move(loaded);
    } else {
        if (target.size() != emptySize && !emptySize.isEmpty())
            target = QImage(emptySize, QImage::Format_RGB32);
        target.fill(ColorValue::buttonFace());
    }
    drawCorners(target, corners, clock);
}
