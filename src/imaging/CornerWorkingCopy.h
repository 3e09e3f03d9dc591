#pragma once

#include "imaging/CornerDrawing.h"

#include <QFont>
#include <QString>
#include <array>

// The text-areas dialog's copy of the four corners' looks while they are edited, and the corner
// its controls act on. The texts stay in the dialog's edit boxes and come in when the corners
// are drawn or committed. Every change acts on the selected corner; with none selected it
// changes nothing.
class CornerWorkingCopy
{
public:
    struct Look
    {
        QFont font;
        qint64 fontColor = kDefaultFontColor;
        qint64 backColor = -1; // -1: transparent
        bool outline = false;
        bool shadow = false;
        qint64 effectColor = kDefaultEffectColor;

        bool operator==(const Look&) const = default;
    };
    using Texts = std::array<QString, 4>;

    static constexpr qint64 kDefaultFontColor = 0x0000FFFF; // yellow
    static constexpr qint64 kDefaultEffectColor = 0x00FFFFFF;
    static constexpr int kDefaultPointSize = 8;

    // Four corners in the default look: the user-interface font at 8 points in yellow,
    // transparent, no effect, white effect colour. None selected.
    CornerWorkingCopy();

    // The user-interface font at 8 points.
    static QFont defaultFont();

    // Takes the looks of the published corners; a corner without a font keeps its working font.
    // The selection stays.
    void load(const CornerTexts& from);

    const Look& look(int corner) const { return m_looks.at(size_t(corner)); }
    // The corner the controls act on (HG to BD), or -1.
    int selected() const { return m_selected; }
    void select(int corner);

    void setBackColor(qint64 color);
    void setEffects(bool outline, bool shadow);
    void setEffectColor(qint64 color);
    void setFont(const QFont& font, qint64 color);

    // The four corners with these texts in their working looks, as they are drawn and as OK
    // hands them to the published pictures: every corner has a font.
    CornerTexts corners(const Texts& texts) const;

private:
    Look* target();

    std::array<Look, 4> m_looks;
    int m_selected = -1;
};
