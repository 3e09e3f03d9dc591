#pragma once

#include <QColor>
#include <QToolButton>
#include <array>

class QMenu;

// A drop-down colour picker: the button shows its colour; its menu offers a palette of standard
// colours and "Autres couleurs..." for any colour through the platform's colour dialog. Colours
// are $00BBGGRR values. -1 (transparent) can be set and is shown as an empty box, but not picked.
// The three caption properties are what the language tables fill; no automatic colour is
// offered, so the default caption and the drag-bar hint are only kept.
class ColorButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString customColorCaption READ customColorCaption WRITE setCustomColorCaption)
    Q_PROPERTY(QString defaultColorCaption READ defaultColorCaption WRITE setDefaultColorCaption)
    Q_PROPERTY(QString dragBarHint READ dragBarHint WRITE setDragBarHint)
public:
    static constexpr int kColumns = 8;
    static constexpr int kStandardCount = 40;

    explicit ColorButton(QWidget* parent = nullptr);

    qint64 color() const { return m_color; }
    // Emits colorChanged when the colour differs, whoever sets it.
    void setColor(qint64 color);

    // The palette, row by row, as $00BBGGRR values.
    static const std::array<qint64, kStandardCount>& standardColors();
    // The $00BBGGRR value of an opaque colour.
    static qint64 fromQColor(const QColor& color);

    // The palette's button for entry index, and the entry that opens the colour dialog.
    QToolButton* swatch(int index) const;
    QAction* customColorAction() const { return m_custom; }

    QString customColorCaption() const;
    void setCustomColorCaption(const QString& caption);
    QString defaultColorCaption() const { return m_defaultCaption; }
    void setDefaultColorCaption(const QString& caption) { m_defaultCaption = caption; }
    QString dragBarHint() const { return m_dragBarHint; }
    void setDragBarHint(const QString& hint) { m_dragBarHint = hint; }

    // Seam for tests: the next "Autres couleurs..." answers with this colour at once, without
    // opening the dialog; an invalid colour stands for Cancel. Where nobody can answer (the
    // offscreen platform) and no answer is set, the dialog is not opened.
    static void setNextCustomAnswer(const QColor& color);

signals:
    void colorChanged(qint64 color);

private:
    void pick(qint64 color);
    void chooseCustom();
    void updateFace();

    qint64 m_color = 0;
    QMenu* m_menu = nullptr;
    QAction* m_custom = nullptr;
    std::array<QToolButton*, kStandardCount> m_swatches{};
    QString m_defaultCaption;
    QString m_dragBarHint;
};
