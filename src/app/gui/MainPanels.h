#pragma once

#include "app/PictureFit.h"

struct Actions;
class AviCap;
class QFrame;
class QImage;
class QLabel;
class QMainWindow;
class QObject;
class QToolBar;
class QWidget;

// The main window's client area: the tool bar, the live picture's panel, the published
// picture's panel and the two panels the history window docks into.
struct MainPanels
{
    static constexpr int kBevel = 2; // lowered double bevel
    static constexpr int kDockLeast = 150; // the history panel's least size: a few rows
    static constexpr int kHintPauseMs = 5000;

    QWidget* client = nullptr;
    QToolBar* toolBar = nullptr;
    QFrame* panelCam = nullptr;
    AviCap* aviCap = nullptr;
    QFrame* panImg = nullptr;
    QLabel* image = nullptr;
    QWidget* panelDockBas = nullptr;
    QWidget* panelDockDroite = nullptr;

    // Made as window's central widget, the tool bar a view of the actions; doubleClicks filters
    // the events of the live panel and of the picture.
    static MainPanels create(QMainWindow* window, const Actions& actions, QObject* doubleClicks);
    // The layout's tool bar height, borders and open dock panels as the panels have them now.
    PictureFit::Layout layout(int gap, bool picture, bool horizontal) const;
    // Sizes the live picture to fit available and places the panels around it; returns the
    // client size.
    QSize arrange(const PictureFit::Layout& layout, QSize available, QSize minimum);
    // The published picture, shrunk as the live picture is; the files keep their full size.
    void showPicture(const QImage& picture);
};
