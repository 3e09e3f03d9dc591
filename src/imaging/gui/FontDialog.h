#pragma once

#include <QDialog>
#include <QFont>
#include <functional>

class ColorButton;
class QFontDialog;
class QLabel;
class QPushButton;

// The font choice of the text-areas dialog: face, size, styles and effects from Qt's own font
// panel, and beside it the colour that the platform's font dialog has no place for. Only the
// faces the panel lists can be chosen.
class FontDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FontDialog(QWidget* parent = nullptr);

    // The font set, with what was changed in the panel (face, style, size, effects) applied; a
    // style name is dropped so that the bold and italic flags say the style.
    QFont currentFont() const;
    qint64 color() const;
    void setCurrent(const QFont& font, qint64 color);

    // The owner's words for the title, the colour label and the two buttons.
    void setCaptions(const QString& title, const QString& colorLabel, const QString& ok,
                     const QString& cancel);

    // Shows the dialog modally; true when it was confirmed. Cancelling leaves the font and colour
    // it held before. Where nobody can answer (the offscreen platform) and no script is set,
    // nothing is opened and false comes back.
    bool choose();
    // Seam for tests: the next choose() shows the dialog and runs script on it instead of waiting
    // for a person; the script's answer stands for OK (true) or Cancel (false), unless the script
    // closed the dialog itself (a key or a button), which then gives the answer.
    static void setNextScript(std::function<bool(FontDialog&)> script);

    QFontDialog* panel() const { return m_panel; }
    ColorButton* colorButton() const { return m_color; }

private:
    QFont m_given; // the font set, and the font the panel showed for it
    QFont m_shown;
    QFontDialog* m_panel;
    QLabel* m_colorLabel;
    ColorButton* m_color;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
