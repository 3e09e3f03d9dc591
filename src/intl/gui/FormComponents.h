#pragma once

#include <QList>

class QObject;
class QWidget;

// The kinds of component a language line can fill, in the order they are tested: a component
// takes the first kind that matches.
enum class ComponentKind {
    None,         // not a control, menu item or action (timers, layouts, unnamed helpers, menu-bar titles)
    Separator,    // menu separator: never translated or exported
    ColorButton,  // class ColorButton, or any widget with a "customColorCaption" property
    FilenameEdit, // class FilenameEdit, or any widget with "dialogTitle" and "filter" properties
    TabSheet,     // a page of a QTabWidget
    Label,        // QLabel that shows text (a label showing a picture, or marked "picture", is a Control)
    Button,       // QPushButton and any other QAbstractButton not named below
    Edit,         // QLineEdit
    ToolButton,   // QToolButton
    MenuItem,     // QAction whose parent is a QMenu, or a QMenu outside a menu bar (its title)
    CheckBox,     // QCheckBox
    RadioButton,  // QRadioButton
    GroupBox,     // QGroupBox
    Memo,         // QPlainTextEdit, QTextEdit
    TreeView,     // QTreeView showing a tree (root decorated)
    Action,       // any other QAction
    ListView,     // QTreeView without root decoration, QTableView: a list with columns
    Control,      // any other widget inside the window
};

ComponentKind componentKind(const QObject* component);

// The components of a window in creation order: its named descendants, depth first in the order
// each parent made them (QObject::children() keeps that order), then the window's actions that
// live elsewhere. Qt's own parts are left out (names starting "qt_" or "_q_", the insides of tab
// bars, spin boxes and combo boxes). Another window met on the way (a separate top-level window,
// or a docked window named "frm...") is left to its own translation.
QList<QObject*> FormComponents(QWidget* form);
