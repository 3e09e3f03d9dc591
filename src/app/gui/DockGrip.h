#pragma once

#include <QWidget>

// The bar above a docked window: its caption, a close box, and a handle to drag it out.
class DockGrip : public QWidget
{
    Q_OBJECT
public:
    explicit DockGrip(QWidget* parent = nullptr);
    void setCaption(const QString& caption);

signals:
    void closeClicked();
    void dragOut(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect closeBox() const;
    QString m_caption;
    QPoint m_pressPos;
    bool m_pressed = false;
};
