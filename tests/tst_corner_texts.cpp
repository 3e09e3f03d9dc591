#include "TestMain.h"
#include "imaging/BmpFile.h"
#include "imaging/ColorValue.h"
#include "imaging/CornerCodes.h"
#include "imaging/CornerDrawing.h"
#include "platform/PixError.h"
#include "platform/RegionalFormat.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kFamily = QStringLiteral("Liberation Sans");
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
// The same colours as the settings store them, $00BBGGRR.
constexpr qint64 kStoredWhite = 0x00FFFFFF;
constexpr qint64 kStoredRed = 0x000000FF;
constexpr qint64 kStoredBlue = 0x00FF0000;

using PixelSet = QSet<QPoint>;

QImage blackPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kBlack);
    return img;
}

TCornerText corner(const QString& text, int points, qint64 back = -1)
{
    TCornerText c;
    c.Text = text;
    QFont f(kFamily);
    f.setPointSize(points);
    c.Font = f;
    c.FontColor = kStoredWhite;
    c.BackColor = back;
    c.EffectColor = kStoredRed;
    return c;
}

// The metrics of the font the picture is drawn in.
QFontMetrics metricsFor(int points)
{
    QFont f(kFamily);
    f.setPointSize(points);
    return QFontMetrics(CornerDrawingFont(f));
}

PixelSet pixelsOf(const QImage& img, QRgb colour)
{
    PixelSet set;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                set.insert(QPoint(x, y));
    return set;
}

QRect boundsOf(const PixelSet& set)
{
    QRect r;
    for (const QPoint& p : set)
        r |= QRect(p, QSize(1, 1));
    return r;
}

PixelSet shifted(const PixelSet& set, const QList<QPoint>& offsets)
{
    PixelSet out;
    for (const QPoint& p : set)
        for (const QPoint& d : offsets)
            out.insert(p + d);
    return out;
}

const QList<QPoint> kDiagonals = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
const QList<QPoint> kAllEight = kDiagonals + QList<QPoint>{{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

CornerTexts only(int index, const TCornerText& c)
{
    CornerTexts corners;
    corners[size_t(index)] = c;
    return corners;
}

const QDateTime kNoon(QDate(2024, 3, 5), QTime(14, 7, 9));
const CornerClock kClock = [] { return kNoon; };
} // namespace

class TestCornerTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void expandCodes_data();
    void expandCodes();
    void colours_data();
    void colours();
    void cornerPositions_data();
    void cornerPositions();
    void transparentTextOnlyTouchesGlyphs();
    void emptyAndBlankTexts();
    void outlineCopies_data();
    void outlineCopies();
    void outlineWithBox_data();
    void outlineWithBox();
    void shadowOffset();
    void missingFontStopsAtThatCorner();
    void textOutsideWindows1252();
    void loadOrBlank();
};

void TestCornerTexts::initTestCase()
{
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
    if (QFontInfo(QFont(kFamily)).family() != kFamily)
        QSKIP("Liberation Sans (fonts-liberation2) is not installed");
}

void TestCornerTexts::expandCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("%dt at midnight is the date alone") << "%dt" << midnight << " 05/03/2024 ";
    QTest::newRow("%dt one second after midnight")
        << "%dt" << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1)) << " 05/03/2024 00:00:01 ";
    QTest::newRow("%dt in the first minute")
        << "%dt" << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 59)) << " 05/03/2024 00:00:59 ";
    QTest::newRow("%dt with a time") << "%dt" << kNoon << " 05/03/2024 14:07:09 ";
    QTest::newRow("%d %t %ld %lt") << "%d|%t|%ld|%lt" << kNoon
                                   << " 05/03/2024|14:07|mardi 5 mars 2024|14:07:09 ";
    QTest::newRow("capitals stay as typed") << "%D %T %LD %LT %DT" << kNoon << " %D %T %LD %LT %DT ";
    QTest::newRow("%ld then t") << "%ldt" << kNoon << " mardi 5 mars 2024t ";
    QTest::newRow("% before %d") << "%%d" << kNoon << " %05/03/2024 ";
    QTest::newRow("%d then d") << "%dd" << kNoon << " 05/03/2024d ";
    QTest::newRow("codes repeat") << "%t-%t" << kNoon << " 14:07-14:07 ";
    QTest::newRow("blanks only") << "    " << kNoon << "  ";
    QTest::newRow("control characters trimmed") << "\t\r\n\x01 Cam 1 \x1f\n" << kNoon << " Cam 1 ";
    QTest::newRow("no-break space is not trimmed")
        << QStringLiteral("\u00A0Cam ") << kNoon << QStringLiteral(" \u00A0Cam ");
}

void TestCornerTexts::expandCodes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(ExpandCornerCodes(text, now), expected);
}

void TestCornerTexts::colours_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QColor>("expected");
    const QPalette pal = QGuiApplication::palette();
    QTest::newRow("red") << qint64(0x000000FF) << QColor(255, 0, 0);
    QTest::newRow("blue") << qint64(0x00FF0000) << QColor(0, 0, 255);
    QTest::newRow("mixed") << qint64(0x00123456) << QColor(0x56, 0x34, 0x12);
    QTest::newRow("button face") << qint64(0xFF00000F) << pal.color(QPalette::Button);
    QTest::newRow("window, read as signed") << qint64(qint32(0xFF000005)) << pal.color(QPalette::Base);
    QTest::newRow("highlight") << qint64(0xFF00000D) << pal.color(QPalette::Highlight);
    QTest::newRow("unknown system colour") << qint64(0xFF000063) << QColor(Qt::black);
}

void TestCornerTexts::colours()
{
    QFETCH(qint64, value);
    QFETCH(QColor, expected);
    QCOMPARE(ColorValue::toColor(value), expected);
    QVERIFY(!ColorValue::isTransparent(value));
    QVERIFY(ColorValue::isTransparent(-1));
    QVERIFY(ColorValue::isTransparent(0xFFFFFFFF));
}

// With a box, the box's rectangle shows exactly where the text was placed: from (x - 1, y - 1)
// to (x + width + 2, y + height + 1), edges excluded.
void TestCornerTexts::cornerPositions_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("HG") << int(HG) << "Ab";
    QTest::newRow("HD") << int(HD) << "Ab";
    // Low ink and tall ink: the bottom corners stand on the line height all the same.
    QTest::newRow("BG") << int(BG) << ".";
    QTest::newRow("BD") << int(BD) << "gj";
}

void TestCornerTexts::cornerPositions()
{
    // Point sizes give the pixel sizes of a 96 dpi screen, whatever the picture's resolution.
    QFont twelve(kFamily);
    twelve.setPointSize(12);
    QCOMPARE(CornerDrawingFont(twelve).pixelSize(), 16);

    QFETCH(int, index);
    QFETCH(QString, text);
    const int W = 160;
    const int H = 70;
    QImage img = blackPicture(W, H);
    DrawCornerTexts(img, only(index, corner(text, 12, kStoredRed)), kClock);

    const QFontMetrics fm = metricsFor(12);
    const int width = fm.horizontalAdvance(u' ' + text + u' ');
    const int x = (index == HG || index == BG) ? 2 : W - width - 2;
    const int y = (index == HG || index == HD) ? 2 : H - fm.height() - 2;
    const QRect box(QPoint(x - 1, y - 1), QPoint(x + width + 1, y + fm.height()));

    PixelSet drawn = pixelsOf(img, kRed) + pixelsOf(img, kWhite);
    QCOMPARE(boundsOf(drawn), box);
    QCOMPARE(drawn.size(), box.width() * box.height()); // nothing else, no hole
    // The box's edges are its own colour; the glyphs stay inside the cell.
    for (int i = box.left(); i <= box.right(); ++i) {
        QCOMPARE(img.pixel(i, box.top()), kRed);
        QCOMPARE(img.pixel(i, box.bottom()), kRed);
    }
    for (int j = box.top(); j <= box.bottom(); ++j) {
        QCOMPARE(img.pixel(box.left(), j), kRed);
        QCOMPARE(img.pixel(box.right(), j), kRed);
        QCOMPARE(img.pixel(box.right() - 1, j), kRed);
    }
    QVERIFY(!pixelsOf(img, kWhite).isEmpty());
    // The right-hand box reaches the picture's edge, the bottom box stops one row above it.
    if (index == HD || index == BD)
        QCOMPARE(box.right(), W - 1);
    if (index == BG || index == BD)
        QCOMPARE(box.bottom(), H - 2);
}

void TestCornerTexts::transparentTextOnlyTouchesGlyphs()
{
    const int W = 160;
    QImage img = blackPicture(W, 40);
    DrawCornerTexts(img, only(HD, corner("Ab", 12)), kClock);
    const PixelSet white = pixelsOf(img, kWhite);
    QVERIFY(!white.isEmpty());
    QCOMPARE(white.size() + pixelsOf(img, kBlack).size(), W * 40);
    // The last glyph ends about one blank's width plus two pixels from the right edge.
    const QFontMetrics fm = metricsFor(12);
    const int gap = W - 1 - boundsOf(white).right();
    QVERIFY2(gap >= fm.horizontalAdvance(u' ') + 2 && gap <= fm.horizontalAdvance(u' ') + 5,
             qPrintable(QString::number(gap)));
}

void TestCornerTexts::emptyAndBlankTexts()
{
    // An empty text draws nothing, not even its box.
    QImage img = blackPicture(80, 40);
    CornerTexts corners = {corner("", 12, kStoredRed), corner("", 12, kStoredRed), corner("", 12),
                           corner("", 12)};
    DrawCornerTexts(img, corners, kClock);
    QCOMPARE(pixelsOf(img, kBlack).size(), 80 * 40);

    // Blanks alone: a box two blanks wide, or nothing visible when transparent.
    DrawCornerTexts(img, only(HG, corner("   ", 12, kStoredRed)), kClock);
    const QFontMetrics fm = metricsFor(12);
    QCOMPARE(boundsOf(pixelsOf(img, kRed)), QRect(1, 1, 2 * fm.horizontalAdvance(u' ') + 3, fm.height() + 2));
    QImage clear = blackPicture(80, 40);
    TCornerText blanks = corner("   ", 12);
    blanks.Outline = true;
    DrawCornerTexts(clear, only(HG, blanks), kClock);
    QCOMPARE(pixelsOf(clear, kBlack).size(), 80 * 40);
}

// Outline copies: the effect pixels are exactly the glyph moved by each copy's offset, minus the
// glyph itself, with 8 copies for a character narrower than 20 pixels and 4 diagonal ones for a
// wider one.
void TestCornerTexts::outlineCopies_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("copies");
    QTest::newRow("narrow l") << "l" << 12 << 8;
    QTest::newRow("narrow e") << "e" << 10 << 8;
    QTest::newRow("wide W") << "W" << 24 << 4;
}

void TestCornerTexts::outlineCopies()
{
    QFETCH(QString, character);
    QFETCH(int, points);
    QFETCH(int, copies);
    const int cw = metricsFor(points).horizontalAdvance(character);
    QVERIFY2((cw < 20) == (copies == 8), qPrintable(QString::number(cw)));

    QImage plain = blackPicture(120, 80);
    DrawCornerTexts(plain, only(HG, corner(character, points)), kClock);
    const PixelSet glyph = pixelsOf(plain, kWhite);
    QVERIFY(!glyph.isEmpty());

    TCornerText outlined = corner(character, points);
    outlined.Outline = true;
    outlined.Shadow = true; // outline wins
    QImage img = blackPicture(120, 80);
    DrawCornerTexts(img, only(HG, outlined), kClock);

    const PixelSet eight = shifted(glyph, kAllEight) - glyph;
    const PixelSet four = shifted(glyph, kDiagonals) - glyph;
    QVERIFY(eight != four); // the character tells the two apart
    QCOMPARE(pixelsOf(img, kWhite), glyph);
    QCOMPARE(pixelsOf(img, kRed), copies == 8 ? eight : four);

    // Drawn again once its outline colour changed: the new colour, never the kept old drawing.
    outlined.EffectColor = kStoredBlue;
    QImage again = blackPicture(120, 80);
    DrawCornerTexts(again, only(HG, outlined), kClock);
    QCOMPARE(pixelsOf(again, kBlue), copies == 8 ? eight : four);
    QVERIFY(pixelsOf(again, kRed).isEmpty());
}

// With a box, every box is filled before any glyph: no cell covers what an earlier drawing
// left, neither the outline or shadow copies nor an italic character's overhang. The boxed
// text is the box, then the same text drawn transparent over it.
void TestCornerTexts::outlineWithBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("effect"); // 0 none, 1 outline, 2 shadow
    QTest::newRow("italic outlined") << "Wednesday" << 24 << true << 1;
    QTest::newRow("italic shadowed") << "Wednesday" << 24 << true << 2;
    QTest::newRow("italic plain") << "Wednesday" << 24 << true << 0;
    QTest::newRow("narrow pair outlined") << "il" << 14 << false << 1;
    QTest::newRow("wide then narrow outlined") << "Wi" << 24 << false << 1;
    QTest::newRow("shadow of an underscore") << "A_" << 12 << false << 2;
}

void TestCornerTexts::outlineWithBox()
{
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(bool, italic);
    QFETCH(int, effect);
    TCornerText c = corner(text, points, kStoredBlue);
    c.Font->setItalic(italic);
    c.Outline = effect == 1;
    c.Shadow = effect == 2;
    QImage img = blackPicture(400, 80);
    DrawCornerTexts(img, only(HG, c), kClock);

    QFont f = *c.Font;
    const QFontMetrics fm(CornerDrawingFont(f));
    QImage expected = blackPicture(400, 80);
    QPainter(&expected).fillRect(QRect(1, 1, fm.horizontalAdvance(u' ' + text + u' ') + 3, fm.height() + 2),
                                 QColor(kBlue));
    TCornerText transparent = c;
    transparent.BackColor = -1;
    DrawCornerTexts(expected, only(HG, transparent), kClock);
    for (int j = 0; j < img.height(); ++j)
        for (int i = 0; i < img.width(); ++i)
            QVERIFY2(img.pixel(i, j) == expected.pixel(i, j),
                     qPrintable(QStringLiteral("at %1,%2").arg(i).arg(j)));
    QCOMPARE(pixelsOf(img, kRed).isEmpty(), effect == 0);
}

void TestCornerTexts::shadowOffset()
{
    QImage plain = blackPicture(100, 40);
    DrawCornerTexts(plain, only(HG, corner("Ab", 12)), kClock);
    const PixelSet glyphs = pixelsOf(plain, kWhite);

    TCornerText shadowed = corner("Ab", 12);
    shadowed.Shadow = true;
    QImage img = blackPicture(100, 40);
    DrawCornerTexts(img, only(HG, shadowed), kClock);
    QCOMPARE(pixelsOf(img, kWhite), glyphs);
    QCOMPARE(pixelsOf(img, kRed), shifted(glyphs, {{1, 1}}) - glyphs);
}

void TestCornerTexts::missingFontStopsAtThatCorner()
{
    CornerTexts corners = {corner("Haut", 12), corner("Sans police", 12), corner("Bas", 12), corner("", 12)};
    corners[HD].Font.reset();
    QImage img = blackPicture(200, 60);
    QVERIFY_THROWS_EXCEPTION(PixError, DrawCornerTexts(img, corners, kClock));
    QVERIFY(!pixelsOf(img.copy(0, 0, 100, 30), kWhite).isEmpty());         // HG drawn before
    QCOMPARE(pixelsOf(img.copy(0, 30, 200, 30), kBlack).size(), 200 * 30); // BG never reached
    // A corner without text needs no font.
    corners[HD].Text.clear();
    DrawCornerTexts(img, corners, kClock);
    QVERIFY(!pixelsOf(img.copy(0, 30, 100, 30), kWhite).isEmpty());
}

void TestCornerTexts::textOutsideWindows1252()
{
    // Lone halves of a surrogate pair too, as a damaged settings file could give.
    const QString texts[] = {QStringLiteral("Ωμέγα 日本 \U0001F600 %t"), u"a"_s + QChar(0xD83D),
                             QChar(0xDE00) + u"b"_s, QStringLiteral("\U0001F600")};
    for (const QString& text : texts) {
        for (int mode = 0; mode < 3; ++mode) {
            TCornerText c = corner(text, 14, kStoredBlue);
            c.Outline = mode == 1;
            c.Shadow = mode == 2;
            QImage img = blackPicture(300, 60);
            DrawCornerTexts(img, {c, c, c, c}, kClock);
            QVERIFY(!pixelsOf(img, kBlue).isEmpty());
        }
    }
}

void TestCornerTexts::loadOrBlank()
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath("Capture1.bmp");
    const CornerTexts corners = only(HG, corner("Cam", 12));
    const QColor face = QGuiApplication::palette().color(QPalette::Button);

    // No bitmap: an empty target becomes a button-face surface of the area's size, with the texts.
    QImage target;
    DrawCornerTexts(target, bmp, corners, QSize(90, 50), kClock);
    QCOMPARE(target.size(), QSize(90, 50));
    QCOMPARE(target.pixelColor(80, 40), face);
    QVERIFY(!pixelsOf(target, kWhite).isEmpty());
    // A target of another size is blanked at the size asked for; without a size it keeps its own.
    QImage shown = blackPicture(70, 30);
    DrawCornerTexts(shown, bmp, corners, QSize(100, 40), kClock);
    QCOMPARE(shown.size(), QSize(100, 40));
    QCOMPARE(shown.pixelColor(90, 35), face);
    shown = blackPicture(70, 30);
    DrawCornerTexts(shown, bmp, corners, QSize(), kClock);
    QCOMPARE(shown.size(), QSize(70, 30));
    QCOMPARE(shown.pixelColor(60, 25), face);

    // A bitmap: it becomes the target, whatever the target held.
    QImage frame(120, 60, QImage::Format_RGB888);
    frame.fill(QColor(0, 128, 0));
    QVERIFY(BmpFile::save(frame, bmp));
    DrawCornerTexts(shown, bmp, corners, QSize(10, 10), kClock);
    QCOMPARE(shown.size(), QSize(120, 60));
    QCOMPARE(shown.pixelColor(110, 50), QColor(0, 128, 0));
    QVERIFY(!pixelsOf(shown, kWhite).isEmpty());

    // An unreadable bitmap is an error and draws nothing.
    QFile broken(bmp);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("BM not a bitmap");
    broken.close();
    QImage untouched = blackPicture(40, 20);
    QVERIFY_THROWS_EXCEPTION(PixError, DrawCornerTexts(untouched, bmp, corners, QSize(10, 10), kClock));
    QCOMPARE(pixelsOf(untouched, kBlack).size(), 40 * 20);
}

PIXAMOOR_TEST_MAIN(TestCornerTexts)
#include "tst_corner_texts.moc"
