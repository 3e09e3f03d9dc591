#include "imaging/gui/CornerEdit.h"

#include "imaging/ColorValue.h"

#include <QFocusEvent>
#include <QPainter>

namespace {
// Inside the two frame lines, as an edit's own border would leave it.
constexpr int kTextMarginX = 3;
constexpr int kTextMarginY = 2;
} // namespace

CornerEdit::CornerEdit(QWidget* parent) : QLineEdit(parent)
{
    // The style's frame is replaced by ours.
    setFrame(false);
    setTextMargins(kTextMarginX, kTextMarginY, kTextMarginX, kTextMarginY);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void CornerEdit::PaintFrame(qint64 color)
{
    if (color == m_frameColor)
        return;
    m_frameColor = color;
    update();
}

void CornerEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // A stroked rectangle covers its size plus the pen's width: these cover (0, 0) to
    // (width - 1, height - 1) and (1, 1) to (width - 2, height - 2).
    p.setPen(ColorValue::buttonFace());
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    p.setPen(ColorValue::toColor(m_frameColor));
    p.drawRect(QRect(1, 1, width() - 3, height() - 3));
}

void CornerEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit entered(event->reason());
}
