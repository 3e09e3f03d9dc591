/*
 * Sizes and places the main window's panels around one shared picture size. countsOf turns a
 * Layout into how many picture-sized cells a row and a column hold and which gaps lie between
 * them. clientSize multiplies that out, and fit computes the one scale factor at which that layout
 * fits the room. place turns a chosen live panel size into rectangles.
 */
#include "app/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace {
// How many live panels a row and a column of the layout hold, and the gaps between them.
struct Counts
{
    int across = 1;
    int down = 1;
    int gapAcross = 0;
    int gapDown = 0;
};

Counts countsOf(const PictureFit::Layout& l)
{
    Counts c;
    // Side-by-side pictures fill two columns, and dockBas adds a row. Stacked pictures fill two
    // rows, and dockDroite adds a column. An open dock counts as one more picture-sized cell.
    if (l.picture && l.horizontal) {
        c.across = 2;
        c.gapAcross = l.gap;
        c.down = l.dockBas ? 2 : 1;
    } else if (l.picture) {
        c.down = 2;
        c.gapDown = l.gap;
        c.across = l.dockDroite ? 2 : 1;
    } else {
        c.across = l.dockDroite ? 2 : 1;
        c.down = l.dockBas ? 2 : 1;
    }
    return c;
}
} // namespace

QSize PictureFit::clientSize(QSize picture, const Layout& layout)
{
    const Counts c = countsOf(layout);
    return {c.across * (picture.width() + layout.border) + c.gapAcross,
            layout.top + c.down * (picture.height() + layout.border) + c.gapDown};
}

QSize PictureFit::fit(QSize natural, QSize available, const Layout& layout, const DockRoom& dock)
{
    // An empty natural size comes back unchanged, which also keeps the divisions below from
    // dividing by zero.
    if (natural.isEmpty())
        return natural;
    const QSize whole = clientSize(natural, layout);
    if (whole.width() <= available.width() && whole.height() <= available.height())
        return natural;
    if (dock.least > 0 && (layout.dockBas || layout.dockDroite)) {
        // The pictures keep what they can; an open dock panel needs only its least size.
        Layout bare = layout;
        bare.dockBas = bare.dockDroite = false;
        const QSize left(available.width() - (layout.dockDroite ? dock.least : 0),
                         available.height() - (layout.dockBas ? dock.least : 0));
        return fit(natural, left, bare);
    }
    const Counts c = countsOf(layout);
    // Example: 640x480 beside a picture panel, border 4, gap 6, top 30, available 1000x700.
    // maxWidth is (1000-6)/2-4 = 493 and maxHeight 700-30-4 = 666. The factor is min(0.770, 1.39)
    // = 0.770, giving 493x369.
    const double maxWidth = double(available.width() - c.gapAcross) / c.across - layout.border;
    const double maxHeight = double(available.height() - layout.top - c.gapDown) / c.down - layout.border;
    // Clamping at 1 never enlarges. Room smaller than the borders gives a negative factor clamped
    // to 0, and max(1, …) then yields 1x1.
    const double factor =
        std::clamp(std::min(maxWidth / natural.width(), maxHeight / natural.height()), 0.0, 1.0);
    return {std::max(1, int(std::floor(natural.width() * factor))),
            std::max(1, int(std::floor(natural.height() * factor)))};
}

PictureFit::Panels PictureFit::place(QSize livePanel, const Layout& layout, QSize minimum, const DockRoom& dock)
{
    Panels p;
    p.live = QRect(QPoint(0, layout.top), livePanel);
    // An open dock panel is as high (bottom) or as wide (right) as the live panel, or as the room
    // left beside it allows.
    int basHeight = layout.dockBas ? livePanel.height() : 0;
    int droiteWidth = layout.dockDroite ? livePanel.width() : 0;
    if (dock.least > 0 && !dock.room.isEmpty()) {
        const int below = dock.room.height() - layout.top - livePanel.height();
        // Example: room height 800, top 30 and live 480 leave 290 below, so dockBas is 290 high.
        // With only 50 left and least 100, it still gets 100. A closed dock stays 0 through the
        // min.
        basHeight = std::min(basHeight, std::max(dock.least, below));
        droiteWidth = std::min(droiteWidth, std::max(dock.least, dock.room.width() - livePanel.width()));
    }
    QSize client(livePanel.width() + droiteWidth, layout.top + livePanel.height() + basHeight);
    // Here the client width comes from the picture panel's right edge, and no dockDroite width is
    // added, as countsOf counts no dockDroite column either.
    if (layout.picture && layout.horizontal) {
        p.picture = p.live.translated(livePanel.width() + layout.gap, 0);
        client.setWidth(p.picture.x() + p.picture.width());
    } else if (layout.picture) {
        p.picture = p.live.translated(0, livePanel.height() + layout.gap);
        client.setHeight(p.picture.y() + p.picture.height());
    }
    p.client = client.expandedTo(minimum);
    p.dockBas = QRect(0, p.client.height() - basHeight, p.client.width(), basHeight);
    p.dockDroite = QRect(p.client.width() - droiteWidth, layout.top, droiteWidth,
                         p.client.height() - layout.top - basHeight);
    return p;
}
