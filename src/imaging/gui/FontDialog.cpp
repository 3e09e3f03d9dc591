#include "imaging/gui/FontDialog.h"

#include "imaging/gui/ColorButton.h"
#include "platform/gui/MessageBoxes.h"

#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
std::function<bool(FontDialog&)> s_nextScript;
} // namespace

FontDialog::FontDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Police"));
    // The panel lives inside this dialog: without its own buttons and never native.
    m_panel = new QFontDialog(this);
    m_panel->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    m_panel->setWindowFlags(Qt::Widget);
    // Escape (or Enter) inside the panel ends the panel as a dialog: it ends this whole dialog
    // instead, and the panel is shown again for the next time.
    connect(m_panel, &QDialog::finished, this, [this](int result) {
        m_panel->setVisible(true);
        done(result == Accepted ? Accepted : Rejected);
    });

    m_colorLabel = new QLabel(QStringLiteral("Couleur du texte :"), this);
    m_color = new ColorButton(this);
    m_colorLabel->setBuddy(m_color);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(m_colorLabel);
    row->addWidget(m_color);
    row->addStretch(1);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel);
    layout->addLayout(row);
}

QFont FontDialog::currentFont() const
{
    const QFont panel = m_panel->currentFont();
    // Left as it was shown, the font stays the one given, also when its face is an alias (such
    // as "Arial") that the panel shows as the face it stands for.
    if (panel == m_shown)
        return m_given;
    // Only what was changed in the panel is taken: a new size alone keeps the given face and
    // style, whatever the panel's nearest listed style says about weight and slant.
    QFont font = m_given;
    if (panel.family() != m_shown.family())
        font.setFamily(panel.family());
    if (panel.family() != m_shown.family() || panel.styleName() != m_shown.styleName()) {
        font.setWeight(panel.weight());
        font.setItalic(panel.italic());
    }
    if (panel.pointSizeF() != m_shown.pointSizeF())
        font.setPointSizeF(panel.pointSizeF());
    font.setUnderline(panel.underline());
    font.setStrikeOut(panel.strikeOut());
    // The bold and italic flags say the style.
    font.setStyleName(QString());
    return font;
}

qint64 FontDialog::color() const
{
    return m_color->color();
}

void FontDialog::setCurrent(const QFont& font, qint64 color)
{
    m_given = font;
    // The panel finds its style by name and falls back to its first listed style (often an
    // italic one) when the name is not listed: name the style the font really resolves to.
    const QFontInfo resolved(font);
    QFont listed = font;
    listed.setFamily(resolved.family());
    listed.setStyleName(resolved.styleName());
    m_panel->setCurrentFont(listed);
    m_shown = m_panel->currentFont();
    m_color->setColor(color);
}

void FontDialog::setCaptions(const QString& title, const QString& colorLabel, const QString& ok,
                             const QString& cancel)
{
    setWindowTitle(title);
    m_colorLabel->setText(colorLabel);
    m_ok->setText(ok);
    m_cancel->setText(cancel);
}

bool FontDialog::choose()
{
    auto script = std::exchange(s_nextScript, nullptr);
    if (!script && !MessageBoxes::interactive())
        return false;
    const QFont font = currentFont();
    const qint64 colour = color();
    m_panel->setVisible(true);
    bool confirmed = false;
    if (script) {
        setResult(Rejected);
        show();
        confirmed = script(*this);
        // A script that closed the dialog itself (a key, a button) gets what that gave.
        if (isVisible())
            hide();
        else
            confirmed = result() == Accepted;
        setResult(confirmed ? Accepted : Rejected);
    } else {
        confirmed = exec() == Accepted;
    }
    if (!confirmed)
        setCurrent(font, colour);
    return confirmed;
}

void FontDialog::setNextScript(std::function<bool(FontDialog&)> script)
{
    s_nextScript = std::move(script);
}
