#pragma once

#include <QLineEdit>

// The corner edit box of the text-areas dialog: a one-line edit that draws its own frame, a
// 1-pixel rectangle in the frame colour inside a 1-pixel rectangle in the button-face colour,
// over the whole box. The dialog paints the selected corner's frame orange and the others in the
// 3-D dark shadow; the colour stays until it is painted again, so the selected corner keeps its
// mark while the focus is on the controls that act on it.
class CornerEdit : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr qint64 kFocusColor = 0x00004BE8; // orange: red 232, green 75, blue 0
    static constexpr qint64 kPlainColor = 0xFF000015; // system colour 21, the 3-D dark shadow

    explicit CornerEdit(QWidget* parent = nullptr);

    void PaintFrame(qint64 color);
    qint64 frameColor() const { return m_frameColor; }

signals:
    // The box received the keyboard focus.
    void entered(Qt::FocusReason reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    qint64 m_frameColor = kPlainColor;
};
