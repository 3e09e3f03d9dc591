/*
 * Paints a 16-pixel bar with a caption and a cross. A left press on the cross emits closeClicked;
 * a left press elsewhere, followed by enough movement, emits dragOut once with the cursor's screen
 * position.
 */
#include "app/gui/DockGrip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

DockGrip::DockGrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(16);
    setCursor(Qt::SizeAllCursor);
}

void DockGrip::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

// A 12-pixel square ending 3 pixels before the right edge and centred in the 16-pixel height; the
// caption stops 18 pixels short of that edge to stay clear of it.
QRect DockGrip::closeBox() const
{
    return QRect(width() - 15, 2, 12, 12);
}

void DockGrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    p.setPen(palette().color(QPalette::ButtonText));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    p.setFont(f);
    p.drawText(rect().adjusted(4, 0, -18, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
    const QRect box = closeBox();
    p.drawLine(box.topLeft() + QPoint(2, 2), box.bottomRight() - QPoint(2, 2));
    p.drawLine(box.topRight() + QPoint(-2, 2), box.bottomLeft() + QPoint(2, -2));
}

void DockGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (closeBox().contains(event->position().toPoint())) {
        emit closeClicked();
        return;
    }
    m_pressed = true;
    m_pressPos = event->position().toPoint();
}

void DockGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    // The press is cleared before the signal, so one press drags out only once.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() >=
        QApplication::styleHints()->startDragDistance() * 2) {
        m_pressed = false;
        emit dragOut(event->globalPosition().toPoint());
    }
}

void DockGrip::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
}
