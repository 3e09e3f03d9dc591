/*
 * Builds the main window's central widget: a live picture panel holding AviCap, a picture panel
 * holding a label, two collapsed dock panels and the tool bar. create must run first. Then
 * layout() reads the current tool bar height and which dock panels are open into a
 * PictureFit::Layout. arrange() turns that layout into geometry for every panel and fixes the
 * client's size. showPicture sizes a still picture to the live picture's current scale.
 */
#include "app/gui/MainPanels.h"

#include "app/gui/Actions.h"
#include "imaging/gui/AviCap.h"

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace {
// Children sit at (kBevel, kBevel), inside this bevel, which is why every border adds 2 * kBevel.
QFrame* sunkenPanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(MainPanels::kBevel);
    return panel;
}

// The layout has no margins or spacing, so a docked grip and window fill the panel. A size of zero
// is read by layout() as a closed panel.
QWidget* dockPanel(QWidget* parent, const QString& name)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->resize(0, 0); // collapsed until a docked window opens it
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return panel;
}
} // namespace

MainPanels MainPanels::create(QMainWindow* window, const Actions& actions, QObject* doubleClicks)
{
    MainPanels p;
    p.client = new QWidget(window);
    p.client->setObjectName(QStringLiteral("client"));
    window->setCentralWidget(p.client);

    p.panelCam = sunkenPanel(p.client, QStringLiteral("panelCam"));
    p.aviCap = new AviCap(p.panelCam);
    p.aviCap->move(kBevel, kBevel);
    // doubleClicks sees this panel's events as a filter, and the picture label's below, but not
    // those of panImg itself.
    p.panelCam->installEventFilter(doubleClicks);

    p.panImg = sunkenPanel(p.client, QStringLiteral("panImg"));
    p.panImg->setToolTip(QStringLiteral("Image disponible"));
    p.image = new QLabel(p.panImg);
    p.image->setObjectName(QStringLiteral("Image"));
    p.image->setToolTip(QStringLiteral("Image disponible"));
    p.image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    p.image->setProperty("picture", true);
    p.image->move(kBevel, kBevel);
    p.image->installEventFilter(doubleClicks);

    p.panelDockBas = dockPanel(p.client, QStringLiteral("panelDockBas"));
    p.panelDockDroite = dockPanel(p.client, QStringLiteral("panelDockDroite"));

    p.toolBar = new QToolBar(p.client);
    p.toolBar->setObjectName(QStringLiteral("ActionToolBar1"));
    p.toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    p.toolBar->setIconSize(QSize(24, 24));
    p.toolBar->setMovable(false);
    p.toolBar->setFloatable(false);
    actions.fillToolBar(p.toolBar);
    // Hints stay up five seconds.
    for (QWidget* w : std::initializer_list<QWidget*>{p.aviCap, p.panImg, p.image})
        w->setToolTipDuration(kHintPauseMs);
    // The buttons exist only once fillToolBar has run, so this loop must follow it.
    for (QToolButton* b : p.toolBar->findChildren<QToolButton*>())
        b->setToolTipDuration(kHintPauseMs);
    p.toolBar->adjustSize();
    // Placed at its hint size for now; arrange later stretches it to the client's width.
    p.toolBar->setGeometry(QRect(QPoint(0, 0), p.toolBar->sizeHint()));
    return p;
}

PictureFit::Layout MainPanels::layout(int gap, bool picture, bool horizontal) const
{
    // A dock panel counts as open when it has any height (bottom) or width (right).
    return {toolBar->sizeHint().height(), 2 * kBevel, gap, picture, horizontal, panelDockBas->height() > 0,
            panelDockDroite->width() > 0};
}

QSize MainPanels::arrange(const PictureFit::Layout& layout, QSize available, QSize minimum)
{
    // Both pictures shrink by the same factor when the window would not fit its screen; the
    // history's panel gives way first, down to a few rows, so that opening it keeps the window's
    // width (or height) where the screen has room for both.
    const PictureFit::DockRoom dock{kDockLeast, available};
    aviCap->setShownSize(PictureFit::fit(aviCap->videoSize(), available, layout, dock));
    const QSize border(2 * kBevel, 2 * kBevel);
    // The size comes from the AviCap widget as resized by setShownSize just above, plus the bevel
    // on both sides.
    const PictureFit::Panels panels = PictureFit::place(aviCap->size() + border, layout, minimum, dock);
    panelCam->setGeometry(panels.live);
    // Without the picture, panImg keeps whatever geometry it had.
    if (layout.picture)
        panImg->setGeometry(panels.picture);
    panelDockBas->setGeometry(panels.dockBas);
    panelDockDroite->setGeometry(panels.dockDroite);
    toolBar->setGeometry(0, 0, panels.client.width(), layout.top);
    client->setFixedSize(panels.client);
    return panels.client;
}

void MainPanels::showPicture(const QImage& picture)
{
    // Without a display nobody sees it: no copy of it for the screen.
    if (aviCap->isHeadless())
        return;
    const qreal scale = aviCap->scale();
    // For example, a 1280x720 picture at scale 0.5 gives 640x360; qMax keeps at least one pixel
    // for a tiny picture.
    QSize size(qMax(1, qFloor(picture.width() * scale)), qMax(1, qFloor(picture.height() * scale)));
    // A picture of the video's own size takes the live widget's exact size, so rounding cannot
    // make it differ by a pixel.
    if (picture.size() == aviCap->videoSize())
        size = aviCap->size();
    // At scale 1 or more the picture is shown unscaled, never enlarged.
    const QImage shown = scale >= 1.0 || picture.isNull()
                             ? picture
                             : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image->setPixmap(QPixmap::fromImage(shown));
    image->resize(shown.size());
}
