/*
 * Keeps one editable look per corner and routes every setter through target(), which gives the
 * selected look or null, so an edit with no corner selected is dropped. load pulls the published
 * looks in and corners() joins the looks with the dialog's texts into corners ready to draw or
 * publish; the selection is the only state the setters read.
 */
#include "imaging/CornerWorkingCopy.h"

#include <QFontDatabase>

CornerWorkingCopy::CornerWorkingCopy()
{
    for (Look& look : m_looks)
        look.font = defaultFont();
}

QFont CornerWorkingCopy::defaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kDefaultPointSize);
    return font;
}

void CornerWorkingCopy::load(const CornerTexts& from)
{
    for (size_t c = 0; c < m_looks.size(); ++c) {
        const TCornerText& corner = from[c];
        Look& look = m_looks[c];
        // The font colour is taken only together with the font, so a published corner without a
        // font keeps both its working font and its working font colour.
        if (corner.Font) {
            look.font = *corner.Font;
            look.fontColor = corner.FontColor;
        }
        look.backColor = corner.BackColor;
        look.outline = corner.Outline;
        look.shadow = corner.Shadow;
        look.effectColor = corner.EffectColor;
    }
}

void CornerWorkingCopy::select(int corner)
{
    // Any index outside HG..BD clears the selection instead of being kept, so target() never
    // indexes past the four looks.
    m_selected = (corner >= HG && corner <= BD) ? corner : -1;
}

CornerWorkingCopy::Look* CornerWorkingCopy::target()
{
    return m_selected < 0 ? nullptr : &m_looks[size_t(m_selected)];
}

void CornerWorkingCopy::setBackColor(qint64 color)
{
    if (Look* look = target())
        look->backColor = color;
}

void CornerWorkingCopy::setEffects(bool outline, bool shadow)
{
    if (Look* look = target()) {
        look->outline = outline;
        look->shadow = shadow;
    }
}

void CornerWorkingCopy::setEffectColor(qint64 color)
{
    if (Look* look = target())
        look->effectColor = color;
}

void CornerWorkingCopy::setFont(const QFont& font, qint64 color)
{
    if (Look* look = target()) {
        look->font = font;
        look->fontColor = color;
    }
}

CornerTexts CornerWorkingCopy::corners(const Texts& texts) const
{
    CornerTexts out;
    for (size_t c = 0; c < m_looks.size(); ++c) {
        const Look& look = m_looks[c];
        TCornerText& corner = out[c];
        corner.Text = texts[c];
        // Every look always holds a font, so the corners built here never make DrawCornerText
        // throw the no-font error.
        corner.Font = look.font;
        corner.FontColor = look.fontColor;
        corner.BackColor = look.backColor;
        corner.Outline = look.outline;
        corner.Shadow = look.shadow;
        corner.EffectColor = look.effectColor;
    }
    return out;
}
