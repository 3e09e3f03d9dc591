#include "imaging/gui/TfrmTexte.h"

#include "imaging/CaptureDevice.h"
#include "imaging/ColorValue.h"
#include "imaging/CornerPreviewSource.h"
#include "imaging/gui/ColorButton.h"
#include "imaging/gui/CornerEdit.h"
#include "imaging/gui/FontDialog.h"
#include "intl/Language.h"
#include "intl/gui/ErrorReport.h"
#include "platform/PixError.h"
#include "platform/Win1252.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/WindowPlacement.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <algorithm>
#include <cmath>

namespace {
std::function<void(TfrmTexte&)> s_nextScript;

constexpr int kMargin = 4; // the preview's offset from the left, and the margins around the panels
constexpr int kBevel = 2;  // lowered double bevel of the preview's panel
constexpr int kGap = 6;    // between the edit boxes, the group box and the buttons
constexpr int kMinButtonWidth = 75;
// The window's frame where it is not known yet (before the first show).
constexpr QSize kGuessedDecoration{16, 40};

constexpr qint64 kOpaqueWhite = 0x00FFFFFF;
const char* const kFormatKeys[4] = {"FormatHG", "FormatHD", "FormatBG", "FormatBD"};
const char* const kEditNames[4] = {"edHG", "edHD", "edBG", "edBD"};
} // namespace

TfrmTexte::TfrmTexte(const CornerPreviewSource& source, QWidget* parent) : QDialog(parent), m_pub(source)
{
    setObjectName(QStringLiteral("frmTexte"));
    setWindowTitle(QStringLiteral("Zones texte"));
    // A fixed dialog border: the size follows the preview, not the user.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    createControls();
    FormCreate();
}

void TfrmTexte::createControls()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    m_cornersLabel = new QLabel(QStringLiteral("Changer les textes aux 4 coins de l'image :"), Panel1);
    m_cornersLabel->setObjectName(QStringLiteral("Label3"));
    edHG = new CornerEdit(Panel1);
    edHD = new CornerEdit(Panel1);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    panImg = new QFrame(Panel3);
    panImg->setObjectName(QStringLiteral("panImg"));
    panImg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panImg->setLineWidth(kBevel);
    Image = new QLabel(panImg);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setProperty("picture", true);
    Image->setScaledContents(true);
    Image->move(kBevel, kBevel);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    edBG = new CornerEdit(Panel2);
    edBD = new CornerEdit(Panel2);
    m_edits = {edHG, edHD, edBG, edBD};
    for (int c = HG; c <= BD; ++c) {
        CornerEdit* ed = edit(c);
        ed->setObjectName(QString::fromLatin1(kEditNames[c]));
        connect(ed, &CornerEdit::entered, this, [this, c](Qt::FocusReason reason) {
            // The focus coming back to the selected edit box with its window (at a later
            // opening, or after a box or a picker closed) is no new selection.
            const bool returning =
                m_opening || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            if (returning && m_work.selected() == c)
                return;
            edHGEnter(c);
        });
        connect(ed, &QLineEdit::textChanged, this, &TfrmTexte::edHGChange);
    }

    gbProp = new QGroupBox(QStringLiteral(" Format de "), Panel2);
    gbProp->setObjectName(QStringLiteral("gbProp"));
    m_backgroundLabel = new QLabel(QStringLiteral("Fond :"), gbProp);
    m_backgroundLabel->setObjectName(QStringLiteral("Label5"));
    cbTrans = new QCheckBox(QStringLiteral("Transparent"), gbProp);
    cbTrans->setObjectName(QStringLiteral("cbTrans"));
    m_backgroundColorLabel = new QLabel(QStringLiteral("Couleur du fond :"), gbProp);
    m_backgroundColorLabel->setObjectName(QStringLiteral("Label4"));
    jvColor = new ColorButton(gbProp);
    jvColor->setObjectName(QStringLiteral("jvColor"));
    m_textLabel = new QLabel(QStringLiteral("Texte :"), gbProp);
    m_textLabel->setObjectName(QStringLiteral("Label1"));
    btnFont = new QPushButton(QStringLiteral("Police"), gbProp);
    btnFont->setObjectName(QStringLiteral("btnFont"));
    btnFont->setAutoDefault(false);
    cbDetoure = new QCheckBox(QStringLiteral("Détouré"), gbProp);
    cbDetoure->setObjectName(QStringLiteral("cbDetoure"));
    cbOmbre = new QCheckBox(QStringLiteral("Ombré"), gbProp);
    cbOmbre->setObjectName(QStringLiteral("cbOmbre"));
    m_shadowColorLabel = new QLabel(QStringLiteral("Couleur de l'effet :"), gbProp);
    m_shadowColorLabel->setObjectName(QStringLiteral("Label2"));
    jvOmbre = new ColorButton(gbProp);
    jvOmbre->setObjectName(QStringLiteral("jvOmbre"));
    m_backgroundColorLabel->setBuddy(jvColor);
    m_shadowColorLabel->setBuddy(jvOmbre);

    auto* grid = new QGridLayout(gbProp);
    grid->setContentsMargins(kGap, kMargin, kGap, kGap);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kMargin);
    grid->addWidget(m_backgroundLabel, 0, 0);
    grid->addWidget(cbTrans, 0, 1, 1, 3);
    grid->addWidget(m_backgroundColorLabel, 0, 4);
    grid->addWidget(jvColor, 0, 5);
    grid->addWidget(m_textLabel, 1, 0);
    grid->addWidget(btnFont, 1, 1);
    grid->addWidget(cbDetoure, 1, 2);
    grid->addWidget(cbOmbre, 1, 3);
    grid->addWidget(m_shadowColorLabel, 1, 4);
    grid->addWidget(jvOmbre, 1, 5);
    // What the two rows do not need stays at their right.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 6);

    btnOK = new QPushButton(QStringLiteral("OK"), Panel2);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnAnnuler = new QPushButton(QStringLiteral("Annuler"), Panel2);
    btnAnnuler->setObjectName(QStringLiteral("btnAnnuler"));
    btnAnnuler->setAutoDefault(false);

    dlgFont = new FontDialog(this);
    dlgFont->setObjectName(QStringLiteral("dlgFont"));

    // The group box's start: no corner selected.
    cbTrans->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{cbTrans, jvColor, btnFont, jvOmbre})
        w->setEnabled(false);

    QWidget* order[] = {edHG,    edHD,      edBG,    edBD,    cbTrans, jvColor,
                        btnFont, cbDetoure, cbOmbre, jvOmbre, btnOK,   btnAnnuler};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // The first opening starts on the top-left corner.
    edHG->setFocus();

    connect(cbTrans, &QCheckBox::toggled, this, &TfrmTexte::cbTransClick);
    connect(jvColor, &ColorButton::colorChanged, this, &TfrmTexte::jvColorColorChange);
    connect(btnFont, &QPushButton::clicked, this, &TfrmTexte::btnFontClick);
    connect(cbDetoure, &QCheckBox::toggled, this, &TfrmTexte::cbDetoureClick);
    connect(cbOmbre, &QCheckBox::toggled, this, &TfrmTexte::cbOmbreClick);
    connect(jvOmbre, &ColorButton::colorChanged, this, &TfrmTexte::jvOmbreColorChange);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAnnuler, &QPushButton::clicked, this, &QDialog::reject);
    // The top panel's hint follows the edit boxes' hint, also once it is translated.
    edHG->installEventFilter(this);
}

void TfrmTexte::FormCreate()
{
    // The working copy starts with its four default fonts, transparent and without effects.
    m_work = CornerWorkingCopy();
    edHG->setToolTip(QStringList{QStringLiteral("%dt : Date et heure"), QStringLiteral("%d : Date"),
                                 QStringLiteral("%t : Heure"), QStringLiteral("%ld : Date au format long"),
                                 QStringLiteral("%lt : Heure au format long")}
                         .join(u'\n'));
    for (QWidget* w : std::initializer_list<QWidget*>{edHD, edBG, edBD, Panel1})
        w->setToolTip(edHG->toolTip());
}

bool TfrmTexte::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edHG && event->type() == QEvent::ToolTipChange)
        Panel1->setToolTip(edHG->toolTip());
    return QDialog::eventFilter(watched, event);
}

// --- Opening ---------------------------------------------------------------------------------

bool TfrmTexte::execute()
{
    auto script = std::exchange(s_nextScript, nullptr);
    if (!script && !MessageBoxes::interactive())
        return false;
    if (!script)
        return exec() == Accepted;
    setResult(Rejected);
    show();
    script(*this);
    if (isVisible())
        reject();
    return result() == Accepted;
}

void TfrmTexte::setNextScript(std::function<void(TfrmTexte&)> script)
{
    s_nextScript = std::move(script);
}

void TfrmTexte::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        FormShow();
        // The dialog hands the focus back to its focus widget once it is shown.
        m_opening = true;
        QMetaObject::invokeMethod(
            this, [this] { m_opening = false; }, Qt::QueuedConnection);
    }
    QDialog::showEvent(event);
}

QString TfrmTexte::captureBitmap() const
{
    return m_pub.currentCaptureBitmap();
}

void TfrmTexte::FormShow()
{
    // The published corners into the working copy and the edit boxes.
    const CornerTexts published = m_pub.publishedCorners();
    m_work.load(published);
    {
        const QScopedValueRollback loading(m_loading, true);
        for (int c = HG; c <= BD; ++c)
            edit(c)->setText(published[size_t(c)].Text);
    }

    // The preview at the size of the last captured frame, or of the live picture.
    m_picture = QImage();
    const QString bmp = captureBitmap();
    if (QFileInfo::exists(bmp))
        m_picture = QImageReader(bmp).read(); // an unreadable one is reported by the drawing
    if (m_picture.isNull()) {
        QSize size = kEmptyPreview;
        const QSize live = m_pub.liveFrameSize();
        if (live.width() > 0 && live.height() > 0)
            size = live;
        m_picture = QImage(size, QImage::Format_RGB32);
        m_picture.fill(ColorValue::buttonFace());
    }

    // The dialog around the preview: equal margins beside it, at least its minimum size.
    arrange(width(), height()); // the panels' own heights, for the fit on the screen
    const QSize shown = fittedPreview(m_picture.size());
    Image->resize(shown);
    panImg->resize(shown + QSize(2 * kBevel, 2 * kBevel));
    const QSize least = leastSize();
    const int w = std::max(panImg->width() + 2 * kMargin, least.width());
    const int h = std::max(Panel1->height() + panImg->height() + Panel2->height(), least.height());
    setFixedSize(w, h);
    arrange(w, h);
    if (QWidget* owner = parentWidget()) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(owner->window()->geometry().center());
        const QSize decoration = frameGeometry().size() - size();
        const QRect frame(area.topLeft(), size() + (decoration.isEmpty() ? kGuessedDecoration : decoration));
        move(WindowPlacement::inside(frame, WindowPlacement::availableAreas()));
    }

    DrawPreview();
}

QSize TfrmTexte::previewDisplaySize() const
{
    return Image->size();
}

QSize TfrmTexte::fittedPreview(const QSize& frame) const
{
    if (frame.isEmpty())
        return frame;
    const QWidget* owner = parentWidget() ? parentWidget()->window() : this;
    const QScreen* screen = owner->screen();
    if (!screen)
        return frame;
    const QRect avail = screen->availableGeometry();
    QSize decoration = frameGeometry().size() - size();
    if (decoration.isEmpty())
        decoration = decoration.expandedTo(kGuessedDecoration);
    const int roomW = avail.width() - decoration.width() - 2 * kMargin - 2 * kBevel;
    const int roomH = avail.height() - decoration.height() - Panel1->height() - Panel2->height() - 2 * kBevel;
    const double scale = std::min({1.0, double(roomW) / frame.width(), double(roomH) / frame.height()});
    if (scale >= 1.0)
        return frame;
    return QSize(std::max(1, int(std::floor(frame.width() * scale))),
                 std::max(1, int(std::floor(frame.height() * scale))));
}

QSize TfrmTexte::leastSize() const
{
    // Room for the group box's two rows and the heading, never below kMinWidth x kMinHeight.
    const int content = std::max({gbProp->minimumSizeHint().width(), m_cornersLabel->sizeHint().width(),
                                  2 * kMinButtonWidth + kGap}) +
                        2 * kMargin;
    return QSize(std::max(kMinWidth, content), kMinHeight);
}

// --- Layout ----------------------------------------------------------------------------------

void TfrmTexte::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmTexte::FormResize()
{
    arrange(width(), height());
}

void TfrmTexte::arrange(int clientWidth, int clientHeight)
{
    const int editH = edHG->sizeHint().height();

    m_cornersLabel->adjustSize();
    m_cornersLabel->move(kMargin, kMargin);
    const int topEdits = m_cornersLabel->y() + m_cornersLabel->height() + 3;
    Panel1->setGeometry(0, 0, clientWidth, topEdits + editH + kMargin);

    const int buttonW =
        std::max({kMinButtonWidth, btnOK->sizeHint().width(), btnAnnuler->sizeHint().width()});
    const int buttonH = btnOK->sizeHint().height();
    const int gbTop = kMargin + editH + kGap;
    const int gbH = gbProp->sizeHint().height();
    gbProp->setGeometry(kMargin, gbTop, clientWidth - 2 * kMargin, gbH);
    const int buttonTop = gbTop + gbH + kGap;
    btnAnnuler->setGeometry(clientWidth - kMargin - buttonW, buttonTop, buttonW, buttonH);
    btnOK->setGeometry(btnAnnuler->x() - kGap - buttonW, buttonTop, buttonW, buttonH);
    const int panel2H = buttonTop + buttonH + kGap;
    // The bottom panel stays at the bottom; the preview's panel takes what is between.
    const int panel2Top = std::max(Panel1->height() + panImg->height(), clientHeight - panel2H);
    Panel2->setGeometry(0, panel2Top, clientWidth, panel2H);
    Panel3->setGeometry(0, Panel1->height(), clientWidth, panel2Top - Panel1->height());
    // At 4 pixels from the left when the dialog is as wide as the preview needs; a dialog held
    // wider by its controls keeps the preview in the middle, with the edit boxes above and below.
    panImg->move(std::max(kMargin, (clientWidth - panImg->width()) / 2), 0);

    // Each edit box half the preview's width less 2; the right ones end where the preview ends.
    const int p = panImg->width();
    const int editW = p / 2 - 2;
    const int right = panImg->x() + p;
    edHG->setGeometry(panImg->x(), topEdits, editW, editH);
    edHD->setGeometry(right - editW, topEdits, editW, editH);
    edBG->setGeometry(panImg->x(), kMargin, editW, editH);
    edBD->setGeometry(right - editW, kMargin, editW, editH);
}

// --- Handlers --------------------------------------------------------------------------------

void TfrmTexte::edHGEnter(int corner)
{
    const int before = m_work.selected();
    if (before >= 0 && before != corner)
        edit(before)->PaintFrame(CornerEdit::kPlainColor);
    m_work.select(corner);
    gbProp->setTitle(Msg(QString::fromLatin1(kFormatKeys[corner])) + u' ');

    const CornerWorkingCopy::Look& look = m_work.look(corner);
    {
        const QScopedValueRollback showing(m_showing, true);
        jvColor->setColor(look.backColor);
        cbTrans->setChecked(ColorValue::isTransparent(look.backColor));
        dlgFont->setCurrent(look.font, look.fontColor);
        cbDetoure->setChecked(look.outline);
        cbOmbre->setChecked(look.shadow);
        jvOmbre->setColor(look.effectColor);
    }
    edit(corner)->PaintFrame(CornerEdit::kFocusColor);

    for (QWidget* w : std::initializer_list<QWidget*>{cbTrans, btnFont, cbDetoure, cbOmbre})
        w->setEnabled(true);
    jvColor->setEnabled(!cbTrans->isChecked());
    jvOmbre->setEnabled(cbDetoure->isChecked() || cbOmbre->isChecked());
    DrawPreview();
}

void TfrmTexte::edHGChange()
{
    if (!m_loading)
        DrawPreview();
}

void TfrmTexte::cbTransClick()
{
    jvColor->setEnabled(!cbTrans->isChecked());
    if (m_showing)
        return;
    // Unchecked on a corner that was transparent, the button holds -1, which it shows as an
    // empty (white) swatch: the box takes that white at once.
    if (!cbTrans->isChecked() && ColorValue::isTransparent(jvColor->color())) {
        const QScopedValueRollback showing(m_showing, true);
        jvColor->setColor(kOpaqueWhite);
    }
    m_work.setBackColor(cbTrans->isChecked() ? -1 : jvColor->color());
    DrawPreview();
}

void TfrmTexte::jvColorColorChange()
{
    if (m_showing)
        return;
    m_work.setBackColor(jvColor->color());
    DrawPreview();
}

void TfrmTexte::btnFontClick()
{
    dlgFont->setCaptions(btnFont->text().remove(u'&'), Msg(QStringLiteral("CouleurTexte")), btnOK->text(),
                         btnAnnuler->text());
    if (!dlgFont->choose())
        return;
    m_work.setFont(dlgFont->currentFont(), dlgFont->color());
    DrawPreview();
}

void TfrmTexte::cbDetoureClick()
{
    // Checking one effect unchecks the other, whose handler runs too.
    if (cbDetoure->isChecked())
        cbOmbre->setChecked(false);
    storeEffects();
}

void TfrmTexte::cbOmbreClick()
{
    if (cbOmbre->isChecked())
        cbDetoure->setChecked(false);
    storeEffects();
}

void TfrmTexte::storeEffects()
{
    jvOmbre->setEnabled(cbDetoure->isChecked() || cbOmbre->isChecked());
    if (m_showing)
        return;
    m_work.setEffects(cbDetoure->isChecked(), cbOmbre->isChecked());
    DrawPreview();
}

void TfrmTexte::jvOmbreColorChange()
{
    if (m_showing)
        return;
    m_work.setEffectColor(jvOmbre->color());
    DrawPreview();
}

void TfrmTexte::accept()
{
    // The settings file is Windows-1252: anything else would come back as "?" after a restart.
    QString lost;
    for (const QString& text : texts())
        for (const QChar c : Win1252::unencodable(text))
            lost += c;
    QStringList shown;
    for (qsizetype i = 0; i < lost.size(); ++i) {
        const qsizetype n = lost.at(i).isHighSurrogate() && i + 1 < lost.size() ? 2 : 1;
        const QString ch = lost.mid(i, n);
        if (!shown.contains(ch))
            shown << ch;
        i += n - 1;
    }
    if (!shown.isEmpty()) {
        MessageBoxes::warning(this, MsgFmt(QStringLiteral("CarNonGardes"), {shown.join(u' ')}),
                              Msg(QStringLiteral("Warning")));
        return;
    }
    QDialog::accept();
}

CornerWorkingCopy::Texts TfrmTexte::texts() const
{
    return {edHG->text(), edHD->text(), edBG->text(), edBD->text()};
}

CornerTexts TfrmTexte::corners() const
{
    return m_work.corners(texts());
}

void TfrmTexte::DrawPreview()
{
    try {
        DrawCornerTexts(m_picture, captureBitmap(), corners(), m_picture.size(), m_pub.cornerClock());
    } catch (const PixError& e) {
        // The dialog stays open; the preview keeps what could be drawn.
        reportError(e);
    }
    Image->setPixmap(QPixmap::fromImage(m_picture));
}
