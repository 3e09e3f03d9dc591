/*
 * Tests the corner-text dialog TfrmTexte through Qt Test, acting on its widgets by object name and
 * checking its working copy, its preview image and the corners it hands back. Each test first gets
 * a fresh temporary home from init(), then calls makePublisher(), which builds a Publisher with a
 * fixed clock and an optional test-pattern driver, and only then the dialog on it. cleanup()
 * destroys the dialog and the main window before the publisher and the folder. Font and message
 * dialogs are answered by scripts set before the click that opens them. The last tests go through
 * StartedWindow, the JPEG cycle and the settings file to see what OK and Annuler leave behind.
 */
#include "PublisherParts.h"
#include "QuietHome.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "StartedWindow.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "imaging/BmpFile.h"
#include "imaging/ColorValue.h"
#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/gui/ColorButton.h"
#include "imaging/gui/CornerEdit.h"
#include "imaging/gui/FontDialog.h"
#include "imaging/gui/TfrmTexte.h"
#include "intl/Language.h"
#include "intl/gui/TranslateForm.h"
#include "platform/CommandLine.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/MessageBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The face given to every test corner, so text sizes and the comparison against DrawCornerTexts do
// not depend on the system's default font.
const QString kFamily = QStringLiteral("Liberation Sans");
// Returned by every services.clock here, so a %t caption draws the same text on each run and the
// reference drawing can match the preview pixel for pixel.
const QDateTime kNoon(QDate(2024, 3, 5), QTime(14, 7, 9));
// Opaque QRgb values, as QImage::pixel returns them on the RGB32 pictures used here; countPixels
// compares them exactly.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
// Colours as the settings store them. The colorPicker row turning QColor(0x12, 0x34, 0x56) into
// 0x00563412 shows red is the lowest byte, so red is 0xFF and blue 0xFF0000. Elsewhere -1 stands
// for no colour, the transparent box. rgbOf turns these into QRgb.
constexpr qint64 kStoredWhite = 0x00FFFFFF;
constexpr qint64 kRed = 0x000000FF;
constexpr qint64 kBlue = 0x00FF0000;
constexpr qint64 kMagenta = 0x00FF00FF;
// Palette entries of the colour buttons.
constexpr int kSwatchBlack = 0;
// Each is passed to ColorButton::swatch; the colorPicker rows check which stored colour each index
// gives.
constexpr int kSwatchBlue = 13;
constexpr int kSwatchRed = 16;
constexpr int kSwatchMagenta = 24;

// Builds a published corner with a set 12-point font, white text, a red effect colour and, by
// default, a back colour of -1, which the group box shows with Transparent checked. Font is
// optional in TCornerText: tests reset it or test it as a boolean.
TCornerText corner(const QString& text, qint64 back = -1, bool outline = false, bool shadow = false)
{
    TCornerText c;
    c.Text = text;
    QFont f(kFamily);
    f.setPointSize(12);
    c.Font = f;
    c.FontColor = kStoredWhite;
    c.BackColor = back;
    c.Outline = outline;
    c.Shadow = shadow;
    c.EffectColor = kRed;
    return c;
}

// A plain black RGB32 picture; saved as the current capture, it makes any white or coloured pixel
// counted later come from the drawn text or box.
QImage blackPicture(const QSize& size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(kBlack);
    return img;
}

// Counts pixels exactly equal to colour. A null area means the whole image; any other area is
// clipped to the image first. The loops include right() and bottom(), since QRect edges are
// inclusive.
int countPixels(const QImage& img, QRgb colour, const QRect& area = {})
{
    const QRect r = area.isNull() ? img.rect() : area & img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// Grows the rectangle by a 1x1 rect at each matching pixel. The result is empty when no pixel
// matches, which callers test with isEmpty.
QRect boundsOf(const QImage& img, QRgb colour)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Goes through ColorValue::toColor so the stored byte order is read the same way the drawing code
// reads it.
QRgb rgbOf(qint64 stored)
{
    return ColorValue::toColor(stored).rgb();
}
} // namespace

// Test slots run in declaration order; each one is framed by init() and cleanup(), and
// initTestCase() runs once before all of them.
class TestTexte : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workingCopy();
    void groupBoxRules_data();
    void groupBoxRules();
    void frameMarksTheSelectedCorner();
    void firstOpeningSelectsTopLeft();
    void previewFollowsTheText();
    void uncheckingTransparentDrawsTheSwatchColour();
    void previewSize_data();
    void previewSize();
    void bigFrameIsShownScaled();
    void unreadableCaptureIsReported();
    void layoutFollowsThePreview();
    void fontChoice_data();
    void fontChoice();
    void fontDialogEscape_data();
    void fontDialogEscape();
    void fontDialogOpensOnTheCornersFont_data();
    void fontDialogOpensOnTheCornersFont();
    void colorPicker_data();
    void colorPicker();
    void translated();
    void colourLabelsSayWhoseColour_data();
    void colourLabelsSayWhoseColour();
    void okAppliesCancelDrops_data();
    void okAppliesCancelDrops();
    void charactersTheSettingsCannotKeep_data();
    void charactersTheSettingsCannotKeep();
    void nextJpegCarriesTheText();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // Must follow init(): it replaces m_pub and m_dlg. withDriver connects the single test-pattern
    // entry, whose frames have the given size.
    void makePublisher(bool withDriver, const QSize& frame = {320, 240});
    void publish(const CornerTexts& corners);
    QString currentBitmap() const;
    bool open();
    void enter(int c);
    // Looks up a dialog child by object name and type; gives null when no child of that type
    // carries the name.
    template <class T> T* child(const char* name) const
    {
        return m_dlg->findChild<T*>(QString::fromLatin1(name));
    }
    // The published corners of the group box tests: HG plain and transparent, HD outlined,
    // BG on red, BD shadowed on blue.
    static CornerTexts mixedCorners();

    // Each test's temporary home; cleanup() resets it last so the files are removed only after
    // everything that writes them is gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Publisher> m_pub;
    // Built on *m_pub, so it must be destroyed before the publisher; cleanup() resets it first.
    std::unique_ptr<TfrmTexte> m_dlg;
    std::unique_ptr<TfrmPixamoor> m_main;
};

// French is loaded once for the whole run. translated() and colourLabelsSayWhoseColour() load it
// again before returning, because later tests compare French texts.
void TestTexte::initTestCase()
{
    LoadLanguageTable(QStringLiteral("FR"));
}

// Each test gets its own empty folder. PIXAMOOR_HOME and XDG_DATA_HOME both point into it, and
// ProgramFolder::reset() drops any folder worked out for the previous test. A failed QVERIFY here
// fails the test before it runs.
void TestTexte::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    QVERIFY(quietHome(m_dir->path()));
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
}

// Reverse order of dependence: the dialog and the main window use the publisher, and the folder
// holds the files they all write.
void TestTexte::cleanup()
{
    m_dlg.reset();
    m_main.reset();
    m_pub.reset();
    m_dir.reset();
}

// drivers returns one DriverEntry whose factory makes a TestPatternDevice of the given frame size.
// frame is captured by value at both levels because the factory runs after this call returns.
// FtpActif and WebActif are switched off through applySettings before any driver is connected. The
// dialog is made last, on the finished publisher.
void TestTexte::makePublisher(bool withDriver, const QSize& frame)
{
    Services services;
    services.clock = [] { return kNoon; };
    services.drivers = [frame] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [frame] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize(frame);
                                       return dev;
                                   }}};
    };
    m_pub = std::make_unique<Publisher>(m_history, services);
    m_pub->createFolders();
    Settings s = m_pub->settings();
    s.FtpActif = false;
    s.WebActif = false;
    m_pub->applySettings(s);
    if (withDriver)
        m_pub->connectDriver(0);
    m_dlg = std::make_unique<TfrmTexte>(*m_pub);
}

// Replaces only the Corners of the current settings, the same step the main window takes after OK
// (see nextJpegCarriesTheText).
void TestTexte::publish(const CornerTexts& corners)
{
    Settings s = m_pub->settings();
    s.Corners = corners;
    m_pub->applySettings(s);
}

// The .bmp path the publisher gives for the current capture. Tests save a known picture there, or
// bytes that are no bitmap, before opening the dialog, which reads it for its preview.
QString TestTexte::currentBitmap() const
{
    return m_pub->captureFile(u".bmp"_s, false);
}

// Returns false if the window never becomes active, so callers wrap it in QVERIFY.
bool TestTexte::open()
{
    m_dlg->show();
    return QTest::qWaitForWindowActive(m_dlg.get());
}

// Tab focus is the way a corner gets selected, so after the focus lands the working copy must
// report c as selected.
void TestTexte::enter(int c)
{
    m_dlg->edit(c)->setFocus(Qt::TabFocusReason);
    QVERIFY(m_dlg->edit(c)->hasFocus());
    QCOMPARE(m_dlg->workingCopy().selected(), c);
}

CornerTexts TestTexte::mixedCorners()
{
    return {corner(u"HG"_s), corner(u"HD"_s, -1, true), corner(u"BG"_s, kRed),
            corner(u"BD"_s, kBlue, false, true)};
}

// --- The group box and the working copy --------------------------------------------------------

void TestTexte::workingCopy()
{
    // A working copy no corner was loaded into: each corner has the default look, an 8-point font,
    // text colour 0x0000FFFF (yellow, as okAppliesCancelDrops checks), no back colour and a white
    // effect colour.
    CornerWorkingCopy work;
    const CornerWorkingCopy::Look fresh = work.look(HG);
    QCOMPARE(fresh.font.pointSize(), 8);
    QCOMPARE(fresh.fontColor, 0x0000FFFFLL);
    QCOMPARE(fresh.backColor, -1LL);
    QCOMPARE(fresh.effectColor, kStoredWhite);

    // Nothing selected: the changes store nothing.
    work.setBackColor(kRed);
    work.setEffects(true, false);
    work.setEffectColor(kBlue);
    work.setFont(QFont(kFamily), kBlue);
    for (int c = HG; c <= BD; ++c)
        QCOMPARE(work.look(c), fresh);

    // A published corner without a font keeps the working font; the rest is taken as it is.
    work.select(BG);
    // Becomes BG's working font; after load() BG keeps it, because its published Font was reset
    // just before.
    work.setFont(QFont(u"Liberation Serif"_s, 20), kBlue);
    CornerTexts published = mixedCorners();
    published[BG].Font.reset();
    work.load(published);
    QCOMPARE(work.selected(), int(BG));
    QCOMPARE(work.look(BG).font.family(), u"Liberation Serif"_s);
    QCOMPARE(work.look(BG).fontColor, kBlue);
    QCOMPARE(work.look(BG).backColor, kRed);
    // A published corner that has a font brings it in unchanged, along with its other fields such
    // as outline.
    QCOMPARE(work.look(HD).font, *published[HD].Font);
    QVERIFY(work.look(HD).outline);

    // Each change acts on the selected corner only.
    work.select(HD);
    // Outline and shadow are set together; here shadow replaces the outline HD got from
    // mixedCorners.
    work.setEffects(false, true);
    work.setEffectColor(kMagenta);
    QVERIFY(work.look(HD).shadow && !work.look(HD).outline);
    QCOMPARE(work.look(HD).effectColor, kMagenta);
    // BD still has the red effect colour from corner(), so the magenta went to HD only.
    QCOMPARE(work.look(BD).effectColor, kRed);

    // What OK publishes: the texts given, every corner with a font.
    const CornerTexts out = work.corners({u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    QCOMPARE(out[BD].Text, u"d"_s);
    for (const TCornerText& c : out)
        QVERIFY(c.Font);
    QCOMPARE(out[BG].Font->family(), u"Liberation Serif"_s);
    QCOMPARE(out[HD].EffectColor, kMagenta);
}

// Each row is a list of steps and the expected state after them. changed is the one corner whose
// look is checked against the back, outline, shadow and effect columns, while the other three must
// equal their published form. With changed at -1 all four must equal it and those four columns are
// not read. The last six columns are what the group box shows.
void TestTexte::groupBoxRules_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("changed"); // the one corner whose look may differ from the published one
    QTest::addColumn<qint64>("back");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<qint64>("effect");
    // What the group box shows.
    QTest::addColumn<bool>("transChecked");
    QTest::addColumn<bool>("colorEnabled");
    QTest::addColumn<qint64>("shownColor");
    QTest::addColumn<bool>("detoure");
    QTest::addColumn<bool>("ombre");
    QTest::addColumn<bool>("effectEnabled");

    // clang-format off
    //                                                    steps                                              changed back  outl   shad   effect |trans  colEn  shown  det    omb    effEn
    QTest::newRow("transparent, then red")             << QStringList{"HG", "BG"}                             << int(BG) << kRed << false << false << kRed << false << true  << kRed << false << false << false;
    QTest::newRow("outlined, then shadowed")           << QStringList{"HD", "BD"}                             << int(BD) << kBlue << false << true << kRed << false << true  << kBlue << false << true  << true;
    // Shadow is set on HD, which was outlined: the outline is dropped, and the effect colour
    // button stays enabled with one effect on.
    QTest::newRow("Ombré unchecks Détouré")            << QStringList{"HD", "cbOmbre"}                        << int(HD) << -1LL << false << true  << kRed << true  << false << -1LL << false << true  << true;
    QTest::newRow("Détouré unchecks Ombré")            << QStringList{"BD", "cbDetoure"}                      << int(BD) << kBlue << true << false << kRed << false << true  << kBlue << true  << false << true;
    // Unchecking the only effect leaves neither, and jvOmbre is disabled.
    QTest::newRow("both unchecked: no effect colour")  << QStringList{"HD", "cbDetoure"}                      << int(HD) << -1LL << false << false << kRed << true  << false << -1LL << false << false << false;
    // HG is transparent (-1); unchecking Transparent gives it a white back colour at once, shown
    // by the now enabled colour button.
    QTest::newRow("Transparent unchecked: white box")  << QStringList{"HG", "cbTrans"}                        << int(HG) << kStoredWhite << false << false << kRed << false << true << kStoredWhite << false << false << false;
    QTest::newRow("then a colour picked")              << QStringList{"HG", "cbTrans", "jvColor"}             << int(HG) << kMagenta << false << false << kRed << false << true << kMagenta << false << false << false;
    // Checking Transparent stores -1 for BG but the button still shows red, and the next row
    // unchecks it to get red back.
    QTest::newRow("Transparent checked on red")        << QStringList{"BG", "cbTrans"}                        << int(BG) << -1LL << false << false << kRed << true  << false << kRed << false << false << false;
    QTest::newRow("and unchecked again")               << QStringList{"BG", "cbTrans", "cbTrans"}             << int(BG) << kRed << false << false << kRed << false << true  << kRed << false << false << false;
    QTest::newRow("effect colour picked")              << QStringList{"HD", "jvOmbre"}                        << int(HD) << -1LL << true  << false << kMagenta << true << false << -1LL << true << false << true;
    // Starting on OK, nothing is selected. The Détouré click only changes the checkbox, so every
    // corner still equals the published one and the zero columns are ignored.
    QTest::newRow("effects before any selection")      << QStringList{"btnOK", "cbDetoure"}                   << -1      << 0LL  << false << false << 0LL  << true  << false << 0LL  << true  << false << true;
    // Visiting every corner shows each one's values but leaves all four looks equal to the
    // published ones; the box ends on HD, which is outlined and transparent.
    QTest::newRow("shown values are not written back") << QStringList{"BG", "HG", "BD", "HD"}                 << -1      << 0LL  << false << false << 0LL  << true  << false << -1LL << true  << false << true;
    // clang-format on
}

// The dialog is shown with the OK button focused, so with no btnOK step the first step is what
// selects a corner. Each step names a corner, a checkbox to click, or a ColorButton whose magenta
// swatch is clicked.
void TestTexte::groupBoxRules()
{
    QFETCH(QStringList, steps);
    QFETCH(int, changed);

    makePublisher(false);
    const CornerTexts published = mixedCorners();
    publish(published);
    // The first opening enters the top-left corner on its own: start from the OK button, as a
    // later opening may.
    m_dlg->findChild<QPushButton*>(u"btnOK"_s)->setFocus();
    QVERIFY(open());
    if (steps.first() == u"btnOK") {
        QCOMPARE(m_dlg->workingCopy().selected(), -1);
        steps.removeFirst();
    }

    for (const QString& step : std::as_const(steps)) {
        // Turns the names into corner indices; this relies on HG, HD, BG and BD having the values
        // 0 to 3 in that order, as enter() compares selected() with the same number.
        const int c = QStringList{u"HG"_s, u"HD"_s, u"BG"_s, u"BD"_s}.indexOf(step);
        if (c >= 0)
            enter(c);
        else if (auto* box = m_dlg->findChild<QCheckBox*>(step))
            box->click();
        else if (auto* button = m_dlg->findChild<ColorButton*>(step))
            button->swatch(kSwatchMagenta)->click();
        else
            QFAIL(qPrintable(u"unknown step "_s + step));
    }

    // corners() is read back from the dialog, so the comparison also covers corners the steps
    // never selected.
    const CornerTexts now = m_dlg->corners();
    for (int k = HG; k <= BD; ++k) {
        if (k == changed)
            continue;
        QCOMPARE(now[size_t(k)], published[size_t(k)]);
    }
    if (changed >= 0) {
        const CornerWorkingCopy::Look& look = m_dlg->workingCopy().look(changed);
        QTEST(look.backColor, "back");
        QTEST(look.outline, "outline");
        QTEST(look.shadow, "shadow");
        QTEST(look.effectColor, "effect");
    }
    QTEST(child<QCheckBox>("cbTrans")->isChecked(), "transChecked");
    QTEST(child<ColorButton>("jvColor")->isEnabled(), "colorEnabled");
    QTEST(child<ColorButton>("jvColor")->color(), "shownColor");
    QTEST(child<QCheckBox>("cbDetoure")->isChecked(), "detoure");
    QTEST(child<QCheckBox>("cbOmbre")->isChecked(), "ombre");
    QTEST(child<ColorButton>("jvOmbre")->isEnabled(), "effectEnabled");
}

// A grabbed edit box's pixel (1, 1) lies on its frame line and (0, 0) on the surrounding face. The
// selected corner's line is orange, the others' the dark system colour, and the three colours are
// first checked to differ so the comparisons can tell them apart.
void TestTexte::frameMarksTheSelectedCorner()
{
    makePublisher(false);
    QVERIFY(open());
    const QRgb orange = qRgb(232, 75, 0);
    const QRgb dark = ColorValue::systemColor(21).rgb();
    const QRgb face = ColorValue::buttonFace().rgb();
    QVERIFY(orange != dark && dark != face);
    auto frameOf = [this](int c) {
        const QImage img = m_dlg->edit(c)->grab().toImage();
        return std::pair{img.pixel(1, 1), img.pixel(0, 0)};
    };

    QCOMPARE(m_dlg->workingCopy().selected(), int(HG));
    QCOMPARE(frameOf(HG), std::pair(orange, face));
    for (int c : {HD, BG, BD})
        QCOMPARE(frameOf(c), std::pair(dark, face));

    // Tab moves the selection and the mark.
    QTest::keyClick(m_dlg->edit(HG), Qt::Key_Tab);
    QCOMPARE(m_dlg->workingCopy().selected(), int(HD));
    QCOMPARE(frameOf(HD).first, orange);
    QCOMPARE(frameOf(HG).first, dark);

    // The selected corner keeps its mark while the focus is on the controls acting on it.
    m_dlg->findChild<QCheckBox*>(u"cbOmbre"_s)->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_dlg->workingCopy().selected(), int(HD));
    QCOMPARE(frameOf(HD).first, orange);

    // The far corner of the frame lines: (width - 2, height - 2) orange, the last pixel face.
    const QImage img = m_dlg->edit(HD)->grab().toImage();
    QCOMPARE(img.pixel(img.width() - 2, img.height() - 2), orange);
    QCOMPARE(img.pixel(img.width() - 1, img.height() - 1), face);
}

// Before the first show the group box title names no corner, and only the controls that need a
// selected corner are disabled; cbDetoure is not among them.
void TestTexte::firstOpeningSelectsTopLeft()
{
    makePublisher(false);
    auto* gb = child<QGroupBox>("gbProp");
    QCOMPARE(gb->title(), u" Format de "_s);
    QVERIFY(!child<QCheckBox>("cbTrans")->isEnabled());
    QVERIFY(!child<QPushButton>("btnFont")->isEnabled());
    QVERIFY(child<QCheckBox>("cbDetoure")->isEnabled());
    QVERIFY(open());
    QCOMPARE(m_dlg->workingCopy().selected(), int(HG));
    QCOMPARE(gb->title(), u" Format du texte en haut à gauche "_s);
    QVERIFY(child<QCheckBox>("cbTrans")->isEnabled());
    QVERIFY(child<QPushButton>("btnFont")->isEnabled());

    // Closed on another corner and opened again: the selection and the group box stay as they
    // were, although the working copy is reloaded.
    enter(BD);
    QCOMPARE(gb->title(), u" Format du texte en bas à droite "_s);
    // reject() closes the dialog. The corners published next give BD a red back, which the
    // reopened dialog loads into its working copy.
    m_dlg->reject();
    publish({corner(u"a"_s), corner(u"b"_s), corner(u"c"_s), corner(u"d"_s, kRed)});
    QVERIFY(open());
    // The selection and the shown group box are not refreshed on reopening: jvColor still shows -1
    // from the closing state, while the working copy holds BD's red.
    QCOMPARE(m_dlg->workingCopy().selected(), int(BD));
    QCOMPARE(child<ColorButton>("jvColor")->color(), -1LL);
    QCOMPARE(m_dlg->workingCopy().look(BD).backColor, kRed);
    QCOMPARE(m_dlg->edit(BD)->text(), u"d"_s);
}

// --- The preview ----------------------------------------------------------------------------

void TestTexte::previewFollowsTheText()
{
    // With a driver connected and a black capture saved, every caption is emptied first, so the
    // opened preview has no white pixel at all.
    makePublisher(true);
    const QSize size(320, 240);
    QVERIFY(BmpFile::save(blackPicture(size), currentBitmap()));
    CornerTexts published = mixedCorners();
    for (TCornerText& c : published)
        c.Text.clear();
    publish(published);
    QVERIFY(open());
    QCOMPARE(countPixels(m_dlg->preview(), kWhite), 0);

    enter(HD);
    // %t is typed into HD. Because the clock is fixed, DrawCornerTexts with the same corners and
    // clock gives the reference the preview must equal.
    QTest::keyClicks(m_dlg->edit(HD), u"%t"_s);

    // Drawn as the published pictures are, with the time right-aligned at the top.
    CornerTexts expected = published;
    expected[HD].Text = u"%t"_s;
    QImage reference;
    DrawCornerTexts(reference, currentBitmap(), expected, {}, [] { return kNoon; });
    QCOMPARE(m_dlg->preview(), reference);
    const QRect text = boundsOf(m_dlg->preview(), kWhite);
    QVERIFY(!text.isEmpty());
    QFont f(kFamily);
    f.setPointSize(12);
    // Width in pixels of one space in the drawing font of a 12-point corner face.
    const int blank = QFontMetrics(CornerDrawingFont(f)).horizontalAdvance(u' ');
    // The text ends just left of width - 2: for 320 wide and a 4-pixel space, its right edge must
    // lie from 311 to 317, leaving room for a trailing blank and a few pixels of bearing.
    QVERIFY2(text.right() >= size.width() - 2 - blank - 3 && text.right() < size.width() - 2,
             qPrintable(QString::number(text.right())));
    QVERIFY(text.top() >= 2 && text.bottom() < size.height() / 2);
    QVERIFY(text.left() > size.width() / 2);

    // The shown preview is the drawn one.
    QCOMPARE(m_dlg->findChild<QLabel*>(u"Image"_s)->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
             reference.convertToFormat(QImage::Format_RGB32));
}

// HG has blue text on a transparent back over black, so its 160x40 corner area starts with no
// white pixel.
void TestTexte::uncheckingTransparentDrawsTheSwatchColour()
{
    makePublisher(false);
    QVERIFY(BmpFile::save(blackPicture({320, 240}), currentBitmap()));
    TCornerText hg = corner(u"ABC"_s);
    hg.FontColor = kBlue;
    publish({hg, corner({}), corner({}), corner({})});
    QVERIFY(open());
    const QRect topLeft(0, 0, 160, 40);
    QCOMPARE(countPixels(m_dlg->preview(), kWhite, topLeft), 0);

    // The empty swatch reads as white: the box is drawn in that white at once, and the swatch
    // holds the colour it shows.
    child<QCheckBox>("cbTrans")->click();
    QCOMPARE(child<ColorButton>("jvColor")->color(), kStoredWhite);
    QCOMPARE(m_dlg->workingCopy().look(HG).backColor, kStoredWhite);
    QVERIFY(countPixels(m_dlg->preview(), kWhite, topLeft) > 100);
    QVERIFY(countPixels(m_dlg->preview(), rgbOf(kBlue), topLeft) > 0);

    // A swatch pick replaces the white: the working copy gets red and the box is redrawn red.
    child<ColorButton>("jvColor")->swatch(kSwatchRed)->click();
    QCOMPARE(m_dlg->workingCopy().look(HG).backColor, kRed);
    QVERIFY(countPixels(m_dlg->preview(), rgbOf(kRed), QRect(0, 0, 160, 40)) > 100);
}

// Without a capture the preview takes the driver's frame size, or 320x200 when no driver is
// connected, whatever frame says. A saved capture decides the size, even when a driver with
// another frame size is connected.
void TestTexte::previewSize_data()
{
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QSize>("frame");   // the live picture's size
    QTest::addColumn<QSize>("capture"); // the last captured frame, none when empty
    QTest::addColumn<QSize>("preview");

    QTest::newRow("no capture, no driver") << false << QSize(640, 480) << QSize() << QSize(320, 200);
    QTest::newRow("no capture, a driver") << true << QSize(320, 240) << QSize() << QSize(320, 240);
    QTest::newRow("a capture") << true << QSize(320, 240) << QSize(200, 150) << QSize(200, 150);
    QTest::newRow("a capture, no driver") << false << QSize(320, 240) << QSize(160, 120) << QSize(160, 120);
}

void TestTexte::previewSize()
{
    QFETCH(bool, driver);
    QFETCH(QSize, frame);
    QFETCH(QSize, capture);
    QFETCH(QSize, preview);

    makePublisher(driver, frame);
    if (!capture.isEmpty())
        QVERIFY(BmpFile::save(blackPicture(capture), currentBitmap()));
    publish({corner(u"A"_s), corner({}), corner({}), corner({})});
    QVERIFY(open());

    // previewDisplaySize() equals the preview size here because none of these frames is too big to
    // show as it is.
    const QImage& img = m_dlg->preview();
    QCOMPARE(img.size(), preview);
    QCOMPARE(m_dlg->previewDisplaySize(), preview);
    // The plain surface is the button face; the text is drawn on it either way.
    const QRgb ground = capture.isEmpty() ? ColorValue::buttonFace().rgb() : kBlack;
    QCOMPARE(img.pixel(img.width() - 1, img.height() / 2), ground);
    QVERIFY(countPixels(img, kWhite, QRect(0, 0, img.width() / 2, img.height() / 2)) > 0);
    QVERIFY(m_dlg->width() >= TfrmTexte::kMinWidth);
    QVERIFY(m_dlg->height() >= TfrmTexte::kMinHeight);
    // A dialog wider than the preview keeps it in the middle, the edit boxes lined up with it.
    auto* panImg = child<QWidget>("panImg");
    // panImg's rectangle in dialog coordinates; its left and right margins may differ by one
    // pixel, as when the spare width is odd.
    const QRect pan(panImg->mapTo(m_dlg.get(), QPoint(0, 0)), panImg->size());
    QVERIFY(qAbs(pan.left() - (m_dlg->width() - 1 - pan.right())) <= 1);
    QCOMPARE(m_dlg->edit(BG)->mapTo(m_dlg.get(), QPoint(0, 0)).x(), pan.left());
}

// A 1920x1080 capture is drawn at full size, so HD's text falls in x 1700 to 1919 at the top, then
// shown scaled down.
void TestTexte::bigFrameIsShownScaled()
{
    makePublisher(false);
    const QSize big(1920, 1080);
    QVERIFY(BmpFile::save(blackPicture(big), currentBitmap()));
    publish({corner({}), corner(u"Grand"_s), corner({}), corner({})});
    QVERIFY(open());

    // Drawn at the frame's size, shown smaller with its proportions, and the dialog on the screen.
    QCOMPARE(m_dlg->preview().size(), big);
    QVERIFY(countPixels(m_dlg->preview(), kWhite, QRect(1700, 0, 220, 60)) > 0);
    const QSize shown = m_dlg->previewDisplaySize();
    QVERIFY(shown.width() < big.width());
    // Checks the shown size keeps the frame's proportions to within one pixel of height: a width
    // of 961 gives 961 * 1080 = 1037880, and a height of 540 or 541 differs from that by 1080 or
    // 840, both within 1920.
    QVERIFY(qAbs(shown.width() * big.height() - shown.height() * big.width()) <= big.width());
    const QRect avail = m_dlg->screen()->availableGeometry();
    // The whole window frame, title bar included, must fit in the screen's available area.
    QVERIFY2(m_dlg->frameGeometry().width() <= avail.width() &&
                 m_dlg->frameGeometry().height() <= avail.height(),
             qPrintable(u"%1x%2 in %3x%4"_s.arg(m_dlg->frameGeometry().width())
                            .arg(m_dlg->frameGeometry().height())
                            .arg(avail.width())
                            .arg(avail.height())));
}

// The file starts with the bitmap signature but holds no bitmap. setNextAnswer answers the message
// box that opening raises; its text must name the file, the dialog must stay open, and the preview
// falls back to kEmptyPreview.
void TestTexte::unreadableCaptureIsReported()
{
    makePublisher(false);
    QFile bad(currentBitmap());
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("BM this is no bitmap");
    bad.close();
    publish({corner(u"A"_s), corner({}), corner({}), corner({})});
    const int shown = MessageBoxes::shownCount();
    MessageBoxes::setNextAnswer(QMessageBox::Ok);
    QVERIFY(open());
    QVERIFY(MessageBoxes::shownCount() > shown);
    QVERIFY2(MessageBoxes::lastText().contains(currentBitmap()), qPrintable(MessageBoxes::lastText()));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_dlg->preview().size(), TfrmTexte::kEmptyPreview);
}

// A 480x300 capture fixes the preview, and the layout is checked around it in pixels.
void TestTexte::layoutFollowsThePreview()
{
    makePublisher(false);
    QVERIFY(BmpFile::save(blackPicture({480, 300}), currentBitmap()));
    QVERIFY(open());
    auto* panImg = child<QWidget>("panImg");
    const QRect pan(panImg->mapTo(m_dlg.get(), QPoint(0, 0)), panImg->size());
    // p is the preview panel's width; the dialog is p + 8 wide with 4 pixels on each side.
    const int p = pan.width();
    QCOMPARE(pan.left(), 4);
    QCOMPARE(m_dlg->width(), p + 8); // equal margins beside the preview
    for (int c = HG; c <= BD; ++c) {
        const QRect r(m_dlg->edit(c)->mapTo(m_dlg.get(), QPoint(0, 0)), m_dlg->edit(c)->size());
        // Two edits share a row: with p = 480 each is 238 wide, so the left one starts on the
        // panel's left and the right one ends on its right, leaving 4 pixels between them.
        QCOMPARE(r.width(), p / 2 - 2);
        if (c == HD || c == BD)
            QCOMPARE(r.right(), pan.right());
        else
            QCOMPARE(r.left(), pan.left());
    }
    // Top to bottom: the top edits, the preview, the bottom edits, the group box, the buttons.
    auto top = [this](const char* name) {
        return child<QWidget>(name)->mapTo(m_dlg.get(), QPoint(0, 0)).y();
    };
    QVERIFY(top("edHG") < top("panImg"));
    QVERIFY(top("panImg") + panImg->height() <= top("edBG"));
    QVERIFY(top("edBG") < top("gbProp"));
    QVERIFY(top("gbProp") + child<QWidget>("gbProp")->height() <= top("btnOK"));
    // Annuler ends 4 pixels from the right edge, the same margin as the preview's.
    QCOMPARE(child<QWidget>("btnAnnuler")->mapTo(m_dlg.get(), QPoint(0, 0)).x() +
                 child<QWidget>("btnAnnuler")->width(),
             m_dlg->width() - 4);
    QVERIFY(child<QWidget>("Panel2")->geometry().bottom() == m_dlg->height() - 1);

    // The expected Tab order. Walking nextInFocusChain from edHG skips widgets that take no focus
    // or have no object name, and each named stop must come in this order.
    const char* order[] = {"edHG",    "edHD",      "edBG",    "edBD",    "cbTrans", "jvColor",
                           "btnFont", "cbDetoure", "cbOmbre", "jvOmbre", "btnOK",   "btnAnnuler"};
    QWidget* w = child<QWidget>(order[0]);
    for (size_t i = 1; i < std::size(order); ++i) {
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty());
        QCOMPARE(w->objectName(), QString::fromLatin1(order[i]));
    }
}

// --- Font and colour choices ----------------------------------------------------------------

void TestTexte::fontChoice_data()
{
    // The third row uses an alias name: the face it resolves to is what the panel lists, and with
    // no change the corner must keep the alias as its family.
    QTest::addColumn<QString>("family"); // the corner's face
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("changed, confirmed") << kFamily << true << true;
    QTest::newRow("changed, cancelled") << kFamily << true << false;
    // "Arial" is no face of its own here: the panel lists what it stands for.
    QTest::newRow("alias face left as it was") << u"Arial"_s << false << true;
}

void TestTexte::fontChoice()
{
    QFETCH(QString, family);
    QFETCH(bool, change);
    QFETCH(bool, confirm);
    makePublisher(false);
    QVERIFY(BmpFile::save(blackPicture({320, 240}), currentBitmap()));
    TCornerText hg = corner(u"Police"_s);
    hg.Font->setFamily(family);
    publish({hg, corner({}), corner({}), corner({})});
    QVERIFY(open());
    const CornerWorkingCopy::Look before = m_dlg->workingCopy().look(HG);
    const QImage preview = m_dlg->preview();

    QFont chosen(u"Liberation Serif"_s);
    chosen.setPointSize(16);
    chosen.setBold(true);
    chosen.setUnderline(true);
    QString shownFamily;
    // The script runs when Police opens the font dialog. It records the panel's family, optionally
    // picks a bold, underlined 16-point serif face and the blue text swatch, and its result stands
    // for OK (true) or cancel (false).
    FontDialog::setNextScript([&](FontDialog& dlg) {
        shownFamily = dlg.panel()->currentFont().family();
        if (change) {
            dlg.panel()->setCurrentFont(chosen);
            dlg.colorButton()->swatch(kSwatchBlue)->click();
        }
        return confirm;
    });
    child<QPushButton>("btnFont")->click();
    // The dialog held the selected corner's font.
    QCOMPARE(shownFamily, QFontInfo(*hg.Font).family());

    const CornerWorkingCopy::Look& after = m_dlg->workingCopy().look(HG);
    // With no change or no confirm, nothing moves: the look, the alias family, the preview, and
    // the FontDialog child's current font.
    if (!confirm || !change) {
        QCOMPARE(after, before);
        QCOMPARE(after.font.family(), family);
        QCOMPARE(m_dlg->preview(), preview);
        // The font dialog still holds the corner's font.
        QCOMPARE(m_dlg->findChild<FontDialog*>()->currentFont(), *hg.Font);
        return;
    }
    QCOMPARE(after.font.family(), u"Liberation Serif"_s);
    QCOMPARE(after.font.pointSize(), 16);
    QVERIFY(after.font.bold());
    QVERIFY(after.font.underline());
    QVERIFY(!after.font.italic());
    QCOMPARE(after.fontColor, kBlue);
    // The text is now blue, so no white is left in the preview, and some blue is drawn.
    QCOMPARE(countPixels(m_dlg->preview(), kWhite), 0);
    QVERIFY(countPixels(m_dlg->preview(), rgbOf(kBlue)) > 0);
}

void TestTexte::fontDialogEscape_data()
{
    QTest::addColumn<bool>("escape"); // Escape in the font panel, else the dialog's Annuler
    QTest::newRow("Escape") << true;
    QTest::newRow("Annuler") << false;
}

// Escape in the font panel ends the whole font dialog with nothing changed, and the next Police
// opens it whole again.
void TestTexte::fontDialogEscape()
{
    // Both rows try to end the dialog from inside the script: Escape typed into the panel's line
    // edit, or a click on the direct child button reading "Annuler". closedWhole records whether
    // the dialog is hidden afterwards; the script's true result counts as OK only if the dialog
    // were still open.
    QFETCH(bool, escape);
    makePublisher(false);
    QVERIFY(BmpFile::save(blackPicture({320, 240}), currentBitmap()));
    publish({corner(u"Police"_s), corner({}), corner({}), corner({})});
    QVERIFY(open());
    const CornerWorkingCopy::Look before = m_dlg->workingCopy().look(HG);

    bool closedWhole = false;
    FontDialog::setNextScript([&](FontDialog& dlg) {
        QFont other(u"Liberation Serif"_s);
        other.setPointSize(20);
        dlg.panel()->setCurrentFont(other);
        if (escape) {
            QWidget* inside = dlg.panel()->findChild<QLineEdit*>();
            if (!inside)
                return true; // nothing to press Escape in: the dialog stays open and the test fails
            inside->setFocus();
            QTest::keyClick(inside, Qt::Key_Escape);
        } else {
            for (QPushButton* b : dlg.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
                if (b->text() == u"Annuler")
                    b->click();
        }
        closedWhole = !dlg.isVisible();
        return true; // stands for OK only while the dialog is still open
    });
    child<QPushButton>("btnFont")->click();
    QVERIFY(closedWhole);
    // The 20-point face set in the panel was dropped along with the dialog.
    QCOMPARE(m_dlg->workingCopy().look(HG), before);

    // Police again: the whole dialog, its panel with it, and a choice that counts.
    bool panelShown = false;
    int height = 0;
    // The second opening must show the panel again with the dialog at a usable height, and an OK
    // with a new face and size must reach the corner.
    FontDialog::setNextScript([&](FontDialog& dlg) {
        panelShown = dlg.panel()->isVisible();
        height = dlg.height();
        QFont other(u"Liberation Serif"_s);
        other.setPointSize(20);
        dlg.panel()->setCurrentFont(other);
        return true;
    });
    child<QPushButton>("btnFont")->click();
    QVERIFY(panelShown);
    QVERIFY2(height > 150, qPrintable(QString::number(height)));
    QCOMPARE(m_dlg->workingCopy().look(HG).font.family(), u"Liberation Serif"_s);
    QCOMPARE(m_dlg->workingCopy().look(HG).font.pointSize(), 20);
}

void TestTexte::fontDialogOpensOnTheCornersFont_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    QTest::addColumn<int>("newSize"); // 0: OK without a change

    // A family with several styles, where the first style listed is not always the one a weight
    // and slant resolve to.
    const QString dejaVu = u"DejaVu Sans"_s; // upright "Book", slanted "Oblique", and more
    const int normal = QFont::Normal;
    const int bold = QFont::Bold;
    // clang-format off
    QTest::newRow("regular")                  << kFamily << normal << false << false << false << 0;
    QTest::newRow("bold")                     << kFamily << bold   << false << false << false << 0;
    QTest::newRow("italic")                   << kFamily << normal << true  << false << false << 0;
    QTest::newRow("bold italic")              << kFamily << bold   << true  << false << false << 0;
    QTest::newRow("underline and strike")     << kFamily << normal << false << true  << true  << 0;
    QTest::newRow("semi-bold")                << kFamily << int(QFont::DemiBold) << false << false << false << 0;
    QTest::newRow("many styles, regular")     << dejaVu  << normal << false << false << false << 0;
    QTest::newRow("many styles, bold")        << dejaVu  << bold   << false << false << false << 0;
    QTest::newRow("many styles, italic")      << dejaVu  << normal << true  << false << false << 0;
    QTest::newRow("many styles, bold italic") << dejaVu  << bold   << true  << true  << false << 0;
    QTest::newRow("regular, size only")       << kFamily << normal << false << false << false << 18;
    QTest::newRow("bold, size only")          << kFamily << bold   << false << true  << false << 18;
    QTest::newRow("semi-bold, size only")     << kFamily << int(QFont::DemiBold) << false << false << false << 18;
    QTest::newRow("many styles, size only")   << dejaVu  << normal << false << false << true  << 18;
    QTest::newRow("many, bold, size only")    << dejaVu  << bold   << false << false << false << 18;
    // clang-format on
}

// The font dialog opens on the corner's own style and effects, so OK, or a new size alone,
// keeps the rest of the corner's font as it was.
void TestTexte::fontDialogOpensOnTheCornersFont()
{
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    QFETCH(int, newSize);
    makePublisher(false);
    QVERIFY(BmpFile::save(blackPicture({320, 240}), currentBitmap()));
    TCornerText hg = corner(u"Police"_s);
    hg.Font->setFamily(family);
    hg.Font->setWeight(QFont::Weight(weight));
    hg.Font->setItalic(italic);
    hg.Font->setUnderline(underline);
    hg.Font->setStrikeOut(strikeOut);
    publish({hg, corner({}), corner({}), corner({})});
    QVERIFY(open());
    const CornerWorkingCopy::Look before = m_dlg->workingCopy().look(HG);
    const QImage preview = m_dlg->preview();

    QFont shown;
    FontDialog::setNextScript([&](FontDialog& dlg) {
        shown = dlg.panel()->currentFont();
        if (newSize > 0) {
            QFont sized = shown;
            sized.setPointSize(newSize);
            dlg.panel()->setCurrentFont(sized);
        }
        return true;
    });
    child<QPushButton>("btnFont")->click();

    // The panel showed the style the corner is drawn with, not the family's first listed one.
    const QFontInfo drawn(*hg.Font);
    QCOMPARE(shown.family(), drawn.family());
    QCOMPARE(shown.styleName(), drawn.styleName());
    QCOMPARE(shown.italic(), italic);
    QCOMPARE(shown.bold(), hg.Font->bold());
    QCOMPARE(shown.underline(), underline);
    QCOMPARE(shown.strikeOut(), strikeOut);
    QCOMPARE(shown.pointSize(), 12);

    CornerWorkingCopy::Look expected = before;
    if (newSize > 0)
        expected.font.setPointSize(newSize);
    const CornerWorkingCopy::Look after = m_dlg->workingCopy().look(HG);
    // The stored font keeps the family as written, not the resolved one, and the whole look equals
    // the old one with at most the new size.
    QCOMPARE(after.font.family(), family);
    QCOMPARE(after.font.weight(), QFont::Weight(weight));
    QCOMPARE(after.font.italic(), italic);
    QCOMPARE(after.font.underline(), underline);
    QCOMPARE(after.font.strikeOut(), strikeOut);
    QCOMPARE(after.font.pointSize(), newSize > 0 ? newSize : 12);
    QCOMPARE(after, expected);
    // An OK with nothing changed leaves the preview as it was.
    if (newSize == 0)
        QCOMPARE(m_dlg->preview(), preview);
}

void TestTexte::colorPicker_data()
{
    // A swatch index, or -1 to use the "Autres couleurs..." action answered with custom. An
    // invalid QColor stands for a cancelled colour dialog: the colour stays -1 and no signal is
    // sent.
    QTest::addColumn<int>("swatch"); // -1: "Autres couleurs..."
    QTest::addColumn<QColor>("custom");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<int>("emitted");

    QTest::newRow("red") << kSwatchRed << QColor() << kRed << 1;
    QTest::newRow("blue") << kSwatchBlue << QColor() << kBlue << 1;
    QTest::newRow("black") << kSwatchBlack << QColor() << 0LL << 1;
    QTest::newRow("other colour") << -1 << QColor(0x12, 0x34, 0x56) << 0x00563412LL << 1;
    QTest::newRow("other colour cancelled") << -1 << QColor() << -1LL << 0;
}

void TestTexte::colorPicker()
{
    QFETCH(int, swatch);
    QFETCH(QColor, custom);
    QFETCH(int, emitted);

    // A lone ColorButton starting with no colour, so every pick, black included, is a change the
    // spy must see once.
    ColorButton button;
    button.setColor(-1);
    QSignalSpy spy(&button, &ColorButton::colorChanged);
    if (swatch >= 0) {
        button.swatch(swatch)->click();
    } else {
        // The answer is set before the action is triggered, as the custom colour dialog reads it
        // when it opens.
        ColorButton::setNextCustomAnswer(custom);
        button.customColorAction()->trigger();
    }
    QTEST(button.color(), "expected");
    QCOMPARE(spy.count(), emitted);
    if (emitted)
        QTEST(spy.first().first().value<qint64>(), "expected");
    // The button face shows the colour.
    if (button.color() != -1) {
        // The centre pixel of the 16x16 icon holds the chosen colour; a button with no colour is
        // not checked.
        const QImage face = button.icon().pixmap(16, 16).toImage();
        QCOMPARE(face.pixel(8, 8), rgbOf(button.color()));
    }
}

// --- Language ---------------------------------------------------------------------------------

void TestTexte::translated()
{
    makePublisher(false);
    // The table is switched after the dialog was built, and TranslateForm applies it to the
    // dialog's texts. The title reads " Top left text format " only after open(), since the first
    // opening selects HG.
    LoadLanguageTable(QStringLiteral("US"));
    TranslateForm(m_dlg.get());
    QVERIFY(open());
    QCOMPARE(m_dlg->windowTitle(), u"Text areas"_s);
    QCOMPARE(child<QGroupBox>("gbProp")->title(), u" Top left text format "_s);
    QCOMPARE(child<QCheckBox>("cbOmbre")->text(), u"Shaded"_s);
    QCOMPARE(child<ColorButton>("jvColor")->customColorAction()->text(), u"Other colors..."_s);
    // The top panel's hint follows the edit boxes' translated hint.
    const QString hint = m_dlg->edit(HG)->toolTip();
    QVERIFY2(hint.contains(u"Date and time"_s), qPrintable(hint));
    QCOMPARE(child<QWidget>("Panel1")->toolTip(), hint);
    QCOMPARE(m_dlg->edit(BD)->toolTip(), hint);
    // Restores French for the tests that follow.
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestTexte::colourLabelsSayWhoseColour_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("text");
    QTest::newRow("French") << "FR" << u"Couleur du fond :"_s << u"Couleur de l'effet :"_s << u"Couleur du texte :"_s;
    QTest::newRow("English") << "US" << u"Background color :"_s << u"Effect color :"_s << u"Text color :"_s;
}

// The background's colour, the outline's or shadow's, and the font dialog's text colour each say
// whose colour they are.
void TestTexte::colourLabelsSayWhoseColour()
{
    // Label4 and Label2 name the colour each ColorButton sets, and each label is that button's
    // buddy.
    QFETCH(QString, language);
    QFETCH(QString, background);
    QFETCH(QString, effect);
    QFETCH(QString, text);
    makePublisher(false);
    LoadLanguageTable(language);
    TranslateForm(m_dlg.get());
    QVERIFY(open());
    QLabel* backgroundLabel = child<QLabel>("Label4");
    QLabel* effectLabel = child<QLabel>("Label2");
    QCOMPARE(backgroundLabel->text(), background);
    QCOMPARE(backgroundLabel->buddy(), child<ColorButton>("jvColor"));
    QCOMPARE(effectLabel->text(), effect);
    QCOMPARE(effectLabel->buddy(), child<ColorButton>("jvOmbre"));

    QString fontColourLabel;
    // The font dialog's own colour label is found as the direct child label whose buddy is its
    // colorButton. The script returns false, so the dialog is cancelled and nothing changes.
    FontDialog::setNextScript([&](FontDialog& dlg) {
        for (QLabel* label : dlg.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->buddy() == dlg.colorButton())
                fontColourLabel = label->text();
        return false;
    });
    child<QPushButton>("btnFont")->click();
    QCOMPARE(fontColourLabel, text);
    // Restores French, which later tests rely on.
    LoadLanguageTable(QStringLiteral("FR"));
}

// --- With the main window -----------------------------------------------------------------------

void TestTexte::charactersTheSettingsCannotKeep_data()
{
    // named lists each character the warning must list, in order of first appearance and separated
    // by spaces. An empty list means OK must close the dialog at the first try.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("named"); // the characters the box names; none: OK goes through
    QTest::newRow("Cyrillic") << u"Привет"_s << QStringList{u"П"_s, u"р"_s, u"и"_s, u"в"_s, u"е"_s, u"т"_s};
    // Only Ł and ź are listed: ó is kept, and the test checks the warning holds neither ó nor Ó.
    QTest::newRow("Polish, accents kept") << u"Łódź"_s << QStringList{u"Ł"_s, u"ź"_s};
    // Ω appears twice in the text but is listed once.
    QTest::newRow("Greek and an emoji, each once")
        << u"Ωμ Ω \U0001F600"_s << QStringList{u"Ω"_s, u"μ"_s, u"\U0001F600"_s};
    QTest::newRow("Windows-1252 only") << u"Été 5 € «ok» œ"_s << QStringList{};
}

// OK with a caption the settings file cannot hold says which characters and keeps the dialog
// open; once they are gone, OK goes through.
void TestTexte::charactersTheSettingsCannotKeep()
{
    // TfrmTexte::setNextScript runs the script inside execute(). It types the text into HD and
    // presses OK. If the dialog is still visible, it records that and the warning, then replaces
    // the text with "Ok" and presses OK again.
    QFETCH(QString, typed);
    QFETCH(QStringList, named);
    makePublisher(false);
    const int boxes = MessageBoxes::shownCount();
    bool stayedOpen = false;
    QString told;
    TfrmTexte::setNextScript([&](TfrmTexte& dlg) {
        dlg.edit(HD)->setText(typed);
        dlg.findChild<QPushButton*>(u"btnOK"_s)->click();
        stayedOpen = dlg.isVisible();
        told = MessageBoxes::lastText();
        if (stayedOpen) {
            dlg.edit(HD)->setText(u"Ok"_s);
            dlg.findChild<QPushButton*>(u"btnOK"_s)->click();
        }
    });
    // execute() returns true here because the dialog is always closed with OK in the end.
    QVERIFY(m_dlg->execute()); // closed with OK in the end
    QCOMPARE(stayedOpen, !named.isEmpty());
    if (named.isEmpty()) {
        QCOMPARE(MessageBoxes::shownCount(), boxes);
        QCOMPARE(m_dlg->corners()[HD].Text, typed);
        return;
    }
    // One warning box exactly, with the French opening and the warning icon; the text stored for
    // HD is the replacement "Ok".
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    QVERIFY2(told.startsWith(u"Ces caractères ne peuvent pas être gardés"_s), qPrintable(told));
    // Each one named once, and nothing that can be kept.
    QVERIFY2(told.contains(named.join(u' ')), qPrintable(told));
    for (const QChar c : u"óÓ"_s)
        QVERIFY(!told.contains(c));
    QCOMPARE(m_dlg->corners()[HD].Text, u"Ok"_s);
}

void TestTexte::okAppliesCancelDrops_data()
{
    // The three ways of opening the dialog from the main window: its actTexte action, that
    // action's tool bar button, and a double click on the main window's picture.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ok");
    QTest::newRow("menu, OK") << u"menu"_s << true;
    QTest::newRow("tool bar, OK") << u"toolbar"_s << true;
    QTest::newRow("double click, OK") << u"picture"_s << true;
    QTest::newRow("menu, Annuler") << u"menu"_s << false;
    QTest::newRow("double click, Annuler") << u"picture"_s << false;
}

void TestTexte::okAppliesCancelDrops()
{
    QFETCH(QString, how);
    QFETCH(bool, ok);

    // No update check at the start.
    const QString ini = m_dir->filePath(u"pixamoor.ini"_s);
    // Written before the main window starts, with CRLF line ends. The same bytes are compared at
    // the end to show nothing rewrote the file.
    const QByteArray iniText = "[Setup]\r\nAutoCheck=0\r\n";
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(iniText);
    }
    Services services;
    services.clock = [] { return kNoon; };
    services.trayAvailable = [] { return true; };
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    // The main window gets a TfrmTexte parented to it; texte() is how the test reaches it
    // afterwards.
    m_main = std::make_unique<StartedWindow>(CommandLine{}, m_history, services);
    m_main->attachTexte(new TfrmTexte(m_main->publisher(), m_main.get()));
    Publisher& pub = m_main->publisher();
    Settings s = pub.settings();
    s.FtpActif = false;
    s.WebActif = false;
    pub.applySettings(s);
    m_main->ConnectDriver(0);
    const QString bmp = pub.captureFile(u".bmp"_s, false);
    QVERIFY(BmpFile::save(blackPicture({320, 240}), bmp));
    // Redraws the shown picture from the black capture, so the picture taken before the dialog
    // opens holds no text colour.
    cycleOf(pub).redrawCurrentSlot();
    const QImage shownBefore = cycleOf(pub).shownPicture();
    const CornerTexts before = pub.settings().Corners;
    for (const TCornerText& c : before)
        QVERIFY(!c.Font); // a first start: no corner has a font

    bool ran = false;
    // Once the dialog is active, "Pixamoor" is typed into BD and either OK or Annuler is pressed.
    TfrmTexte::setNextScript([&](TfrmTexte& dlg) {
        ran = true;
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.edit(BD)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(dlg.edit(BD), u"Pixamoor"_s);
        dlg.findChild<QPushButton*>(ok ? u"btnOK"_s : u"btnAnnuler"_s)->click();
    });
    QAction* texte = m_main->findChild<QAction*>(u"actTexte"_s);
    if (how == u"menu") {
        texte->trigger();
    } else if (how == u"toolbar") {
        auto* bar = m_main->findChild<QToolBar*>(u"ActionToolBar1"_s);
        QWidget* button = bar->widgetForAction(texte);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        // The dialog has a label named Image too, so the main window's own one is the label whose
        // window() is the main window.
        QLabel* image = nullptr;
        for (QLabel* l : m_main->findChildren<QLabel*>(u"Image"_s))
            if (l->window() == m_main.get())
                image = l;
        QVERIFY(image);
        QTest::mouseDClick(image, Qt::LeftButton);
    }
    QVERIFY(ran);
    // Whichever button closed the dialog, it must be hidden once the opening call returns.
    QVERIFY(!m_main->texte()->isVisible());

    const CornerTexts& after = pub.settings().Corners;
    if (!ok) {
        QCOMPARE(after, before);
        QCOMPARE(cycleOf(pub).shownPicture(), shownBefore);
    } else {
        // On a first start no corner had a font, so after OK every corner carries the dialog's
        // default look.
        QCOMPARE(after[BD].Text, u"Pixamoor"_s);
        // Every corner now has the dialog's default font: the interface font, 8 points, yellow.
        for (const TCornerText& c : after) {
            QVERIFY(c.Font);
            QCOMPARE(c.Font->pointSize(), 8);
            QCOMPARE(c.Font->family(), CornerWorkingCopy::defaultFont().family());
            QCOMPARE(c.FontColor, 0x0000FFFFLL);
            QCOMPARE(c.BackColor, -1LL);
            QCOMPARE(c.EffectColor, kStoredWhite);
        }
        // The shown picture is redrawn with the text at the bottom right.
        const QImage shown = cycleOf(pub).shownPicture();
        // 0x0000FFFF as stored is yellow, qRgb(255, 255, 0): absent before, then drawn in the
        // bottom-right quarter and nowhere in the top 180 rows.
        QCOMPARE(countPixels(shownBefore, qRgb(255, 255, 0)), 0);
        QVERIFY(countPixels(shown, qRgb(255, 255, 0), QRect(160, 200, 160, 40)) > 0);
        QCOMPARE(countPixels(shown, qRgb(255, 255, 0), QRect(0, 0, 320, 180)), 0);
    }
    // The settings file is written at exit only.
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), iniText);
}

void TestTexte::nextJpegCarriesTheText()
{
    makePublisher(true);
    // Types sixteen dots into HG, unchecks Transparent, picks the magenta swatch for the box
    // behind them, and confirms with OK.
    TfrmTexte::setNextScript([](TfrmTexte& dlg) {
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.edit(HG)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(dlg.edit(HG), u"................"_s);
        dlg.findChild<QCheckBox*>(u"cbTrans"_s)->click();
        dlg.findChild<ColorButton*>(u"jvColor"_s)->swatch(kSwatchMagenta)->click();
        dlg.findChild<QPushButton*>(u"btnOK"_s)->click();
    });
    QVERIFY(m_dlg->execute());
    // What the main window does with OK.
    Settings s = m_pub->settings();
    s.Corners = m_dlg->corners();
    m_pub->applySettings(s);

    // One timer tick of the capture cycle, with the test-pattern driver connected, writes the JPEG
    // that is then decoded.
    cycleOf(*m_pub).TimerTimer();
    const QImage published = JpegCodec::decodeFile(m_pub->captureFile(u".jpg"_s, false));
    QVERIFY(!published.isNull());
    // The box behind the dots, above their baseline: magenta within the JPEG's error.
    int r = 0, g = 0, b = 0, n = 0;
    for (int y = 3; y <= 6; ++y)
        for (int x = 8; x <= 40; ++x, ++n) {
            const QColor c = published.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    QVERIFY2(r / n > 180 && g / n < 90 && b / n > 180,
             qPrintable(u"%1 %2 %3"_s.arg(r / n).arg(g / n).arg(b / n)));
}

PIXAMOOR_TEST_MAIN(TestTexte)
#include "tst_texte.moc"
