#pragma once

#include <QLabel>

// A label (text or picture) that acts as a link: hand cursor, clicked() on a left click.
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
