#pragma once

#include <QRect>
#include <QSize>

// The main window's two pictures share one size. When the panel layout at the camera's size
// would not fit the screen, both shrink by the same factor, keeping their aspect ratio, until the
// client area fits; at sizes that fit they keep the camera's size.
namespace PictureFit {

struct Layout
{
    int top = 0;         // the live panel's top: the tool bar's height
    int border = 0;      // what a panel adds around its picture, both sides together
    int gap = 0;         // between the two pictures
    bool picture = true; // the picture panel is wanted
    bool horizontal = true;
    bool dockBas = false;    // the bottom dock panel is open (as high as the live panel)
    bool dockDroite = false; // the right dock panel is open (as wide as the live panel)
};

// With least set, an open dock panel takes what the pictures leave of room, from least up to the
// live panel's size, and the pictures shrink only to leave it least; without it, a dock panel is
// always as large as the live panel.
struct DockRoom
{
    int least = 0;
    QSize room;
};

// Where the panels go around a live panel of the given size, which sits at the left edge below
// the tool bar: the picture panel of the same size beside it (horizontal) or below it, the bottom
// dock panel along the client area's bottom edge, the right one along its right edge below the
// tool bar. The client area is at least minimum large.
struct Panels
{
    QRect live;
    QRect picture; // empty when no picture panel is wanted
    QRect dockBas;
    QRect dockDroite;
    QSize client;
};
Panels place(QSize livePanel, const Layout& layout, QSize minimum, const DockRoom& dock = {});

// The client size the panel layout takes with pictures of the given size.
QSize clientSize(QSize picture, const Layout& layout);
// The largest picture size, at most natural and with its aspect ratio, whose layout fits in
// available. A picture never shrinks below one pixel.
QSize fit(QSize natural, QSize available, const Layout& layout, const DockRoom& dock = {});

} // namespace PictureFit
