/*
 * Drop-down colour button whose menu holds a grid of 40 palette swatches and a "custom colour"
 * entry. A swatch click and an accepted custom colour both go through pick to setColor, which
 * redraws the face icon and emits colorChanged only when the value really differs. Colours are
 * $00BBGGRR integers, which fromQColor builds and colorBox draws. A one-shot test answer, shared
 * by every button, can stand in for the colour dialog.
 */
#include "imaging/gui/ColorButton.h"

#include "platform/gui/MessageBoxes.h"
#include "imaging/ColorValue.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>
#include <optional>

namespace {
// Set by setNextCustomAnswer and consumed by whichever button's chooseCustom runs next.
std::optional<QColor> s_nextCustom;

constexpr int kSwatch = 14;     // side of a palette entry's colour box
constexpr int kFaceSwatch = 16; // side of the colour box on the button

// The classic 40-colour office palette, as #RRGGBB.
constexpr QRgb kPalette[ColorButton::kStandardCount] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333, //
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080, //
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x999999, //
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0, //
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

// The pixmap has side × dpr physical pixels shown at side logical pixels; a transparent value gets
// only the grey outline over a clear background.
QPixmap colorBox(qint64 value, int side, qreal dpr)
{
    QPixmap box(QSize(side, side) * dpr);
    box.setDevicePixelRatio(dpr);
    box.fill(Qt::transparent);
    QPainter p(&box);
    // A stroked rectangle covers its size plus the pen width, so side - 1 keeps the outline
    // inside: 14 gives a frame from 0 to 13.
    const QRect inner(0, 0, side - 1, side - 1);
    if (!ColorValue::isTransparent(value))
        p.fillRect(inner, ColorValue::toColor(value));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(inner);
    return box;
}
} // namespace

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(kFaceSwatch, kFaceSwatch));
    setFocusPolicy(Qt::StrongFocus);

    m_menu = new QMenu(this);
    auto* grid = new QWidget(m_menu);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    // Entries fill rows of kColumns: entry 13 goes to row 1, column 5, and the 40 entries make 5
    // rows.
    for (int i = 0; i < kStandardCount; ++i) {
        const qint64 value = standardColors()[size_t(i)];
        auto* b = new QToolButton(grid);
        b->setAutoRaise(true);
        b->setIconSize(QSize(kSwatch, kSwatch));
        // The swatch icons use the device pixel ratio at construction time.
        b->setIcon(colorBox(value, kSwatch, devicePixelRatioF()));
        b->setFocusPolicy(Qt::NoFocus);
        // The value is captured by copy per swatch; the menu is closed before the colour changes.
        connect(b, &QToolButton::clicked, this, [this, value] {
            m_menu->close();
            pick(value);
        });
        layout->addWidget(b, i / kColumns, i % kColumns);
        m_swatches[size_t(i)] = b;
    }
    auto* gridAction = new QWidgetAction(m_menu);
    gridAction->setDefaultWidget(grid);
    m_menu->addAction(gridAction);
    m_menu->addSeparator();
    // Kept as an action so setCustomColorCaption can rename it and the dialog title can follow.
    m_custom = m_menu->addAction(QStringLiteral("Autres couleurs..."));
    connect(m_custom, &QAction::triggered, this, &ColorButton::chooseCustom);
    setMenu(m_menu);
    updateFace();
}

const std::array<qint64, ColorButton::kStandardCount>& ColorButton::standardColors()
{
    // Built once on first use from kPalette and shared afterwards.
    static const std::array<qint64, kStandardCount> colors = [] {
        std::array<qint64, kStandardCount> out{};
        for (int i = 0; i < kStandardCount; ++i)
            out[size_t(i)] = fromQColor(QColor(kPalette[i]));
        return out;
    }();
    return colors;
}

qint64 ColorButton::fromQColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // Red goes to the low byte and alpha is dropped: red 232, green 75, blue 0 gives 0x00004BE8.
    return qint64(rgb.red()) | (qint64(rgb.green()) << 8) | (qint64(rgb.blue()) << 16);
}

QToolButton* ColorButton::swatch(int index) const
{
    // An index outside 0..39 gives nullptr rather than an out-of-range read.
    return (index >= 0 && index < kStandardCount) ? m_swatches[size_t(index)] : nullptr;
}

void ColorButton::setColor(qint64 color)
{
    // No signal for an unchanged value, which also stops a handler that sets the same colour back
    // from looping.
    if (color == m_color)
        return;
    m_color = color;
    updateFace();
    emit colorChanged(m_color);
}

void ColorButton::pick(qint64 color)
{
    setColor(color);
}

void ColorButton::chooseCustom()
{
    QColor chosen;
    if (s_nextCustom) {
        // std::exchange consumes the answer, so it serves one call only.
        chosen = *std::exchange(s_nextCustom, std::nullopt);
    } else {
        // Without a set answer and with nobody to answer, nothing opens and the colour stays.
        if (!MessageBoxes::interactive())
            return;
        // Transparent has no colour to start from, so the dialog opens on white.
        const QColor initial =
            ColorValue::isTransparent(m_color) ? QColor(Qt::white) : ColorValue::toColor(m_color);
        // The dialog title is the menu caption without its dots, such as "Autres couleurs" for
        // "Autres couleurs...".
        chosen = QColorDialog::getColor(initial, this, customColorCaption().remove(QStringLiteral("...")));
    }
    // An invalid colour, from Cancel or from the test answer, leaves the colour as it was.
    if (chosen.isValid())
        pick(fromQColor(chosen));
}

void ColorButton::updateFace()
{
    setIcon(colorBox(m_color, kFaceSwatch, devicePixelRatioF()));
}

QString ColorButton::customColorCaption() const
{
    return m_custom->text();
}

void ColorButton::setCustomColorCaption(const QString& caption)
{
    // An empty caption is ignored, so the entry never loses its text.
    if (!caption.isEmpty())
        m_custom->setText(caption);
}

void ColorButton::setNextCustomAnswer(const QColor& color)
{
    s_nextCustom = color;
}
