#pragma once

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

// The main window's action list: one member per action, each a QAction with a fixed object name
// (translation and tests find it by that name); the menu bar, the tool bar and the tray menu
// are views of these actions.
struct Actions
{
    QAction* source = nullptr;
    QAction* format = nullptr;
    QAction* image = nullptr;
    QAction* display = nullptr;
    QAction* photo = nullptr;
    QAction* timelapse = nullptr;
    QAction* preview = nullptr;
    QAction* imgDispo = nullptr;
    QAction* horizontal = nullptr;
    QAction* vertical = nullptr;
    QAction* log = nullptr;
    QAction* options = nullptr;
    QAction* texte = nullptr;
    QAction* enableFTP = nullptr;
    QAction* enableWeb = nullptr;
    QAction* quit = nullptr;
    QAction* majWeb = nullptr;
    QAction* contact = nullptr;
    QAction* about = nullptr;

    // Every action of the list with its design caption, menu category, shortcut and icon, as a
    // child of window, which then answers the shortcuts while the menus are closed.
    static Actions create(QWidget* window);
    // The four menus; an entry with a caption of its own is a view that follows its action.
    void fillMenuBar(QMenuBar* bar) const;
    void fillToolBar(QToolBar* bar) const;
    // Appended after the tray menu's own entries.
    void fillTrayMenu(QMenu* menu) const;
};
