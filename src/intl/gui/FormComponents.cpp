/*
 * Finds a window's translatable components and classifies them. collect walks the object tree
 * depth first, in child order, and skips nested windows along with everything under them. It
 * leaves out unnamed or Qt-internal objects while still searching their children, and does not
 * descend into widgets built only from Qt's own parts. FormComponents then adds the form's own
 * actions not yet found. componentKind tests the program's own widget classes first, then Qt
 * classes from most to least specific, so the order of its checks decides each kind.
 */
#include "intl/gui/FormComponents.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

bool hasProperty(const QObject* object, const char* name)
{
    // Any property that has been set counts, even one holding false or an empty text.
    return object->property(name).isValid();
}

bool isTabPage(const QWidget* widget)
{
    // A QTabWidget keeps its pages in an inner stacked widget; indexOf confirms the widget is one
    // of its pages and not some other child of that stack.
    const QObject* stack = widget->parent();
    const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parent()) : nullptr;
    return tabs && tabs->indexOf(const_cast<QWidget*>(widget)) >= 0;
}

bool isPicture(const QLabel* label)
{
    // A picture label has no caption of its own and is exported for its hint only.
    return label->property("picture").toBool() || !label->pixmap().isNull() || label->movie();
}

bool isInternal(const QObject* object)
{
    const QString name = object->objectName();
    // Unnamed objects count as internal as well, since an exported line is keyed by the object's
    // name.
    return name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("_q_"));
}

// Widgets whose children are all Qt's own parts, some with plain names ("ScrollLeftButton").
bool hasOnlyOwnParts(const QObject* object)
{
    return qobject_cast<const QTabBar*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object);
}

// Another window inside this one: translated and exported on its own.
bool isOtherWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget)
        return false;
    // Qt treats a menu as a window of its own, but its entries belong to this form.
    if (widget->isWindow() && !qobject_cast<const QMenu*>(widget))
        return true;
    // A child named "frm…" is taken as a window of its own, even when it is embedded.
    return widget->objectName().startsWith(QLatin1String("frm"));
}

void collect(QObject* parent, QList<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        if (isOtherWindow(child))
            continue;
        // Internal objects are left out, yet their children are still searched, so named widgets
        // inside an unnamed container are found.
        if (!isInternal(child))
            out.append(child);
        if (!hasOnlyOwnParts(child))
            collect(child, out);
    }
}

} // namespace

ComponentKind componentKind(const QObject* component)
{
    if (!component)
        return ComponentKind::None;
    if (const auto* action = qobject_cast<const QAction*>(component)) {
        // An action whose text is "-" is also treated as a separator.
        if (action->isSeparator() || action->text() == u'-')
            return ComponentKind::Separator;
        // An action inside a QMenu is a menu entry; any other action stands alone.
        return qobject_cast<const QMenu*>(action->parent()) ? ComponentKind::MenuItem : ComponentKind::Action;
    }
    if (const auto* menu = qobject_cast<const QMenu*>(component)) {
        // A menu bar's titles are no components: they come from their first entry's action.
        if (qobject_cast<const QMenuBar*>(menu->parent()))
            return ComponentKind::None;
        return menu->title() == u'-' ? ComponentKind::Separator : ComponentKind::MenuItem;
    }
    const auto* widget = qobject_cast<const QWidget*>(component);
    if (!widget)
        return ComponentKind::None;

    // Classes of our own first: the widgets they derive from would claim them otherwise.
    if (widget->inherits("ColorButton") || hasProperty(widget, "customColorCaption"))
        return ComponentKind::ColorButton;
    if (widget->inherits("FilenameEdit") ||
        (hasProperty(widget, "dialogTitle") && hasProperty(widget, "filter")))
        return ComponentKind::FilenameEdit;
    if (isTabPage(widget))
        return ComponentKind::TabSheet;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return isPicture(label) ? ComponentKind::Control : ComponentKind::Label;
    // QPushButton is tested before the QAbstractButton catch-all, and the tool, check and radio
    // buttons also come before it, so each of them keeps its own kind.
    if (qobject_cast<const QPushButton*>(widget))
        return ComponentKind::Button;
    if (qobject_cast<const QLineEdit*>(widget))
        return ComponentKind::Edit;
    if (qobject_cast<const QToolButton*>(widget))
        return ComponentKind::ToolButton;
    if (qobject_cast<const QCheckBox*>(widget))
        return ComponentKind::CheckBox;
    if (qobject_cast<const QRadioButton*>(widget))
        return ComponentKind::RadioButton;
    if (qobject_cast<const QAbstractButton*>(widget))
        return ComponentKind::Button;
    if (qobject_cast<const QGroupBox*>(widget))
        return ComponentKind::GroupBox;
    if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget))
        return ComponentKind::Memo;
    if (const auto* tree = qobject_cast<const QTreeView*>(widget))
        return tree->rootIsDecorated() ? ComponentKind::TreeView : ComponentKind::ListView;
    if (qobject_cast<const QTableView*>(widget))
        return ComponentKind::ListView;
    // Any other named widget exports its hint only.
    return ComponentKind::Control;
}

QList<QObject*> FormComponents(QWidget* form)
{
    QList<QObject*> components;
    if (!form)
        return components;
    collect(form, components);
    // A form's actions need not be its children, so they are taken from actions(); contains keeps
    // an action already found by the walk from appearing twice.
    for (QAction* action : form->actions()) {
        if (!isInternal(action) && !components.contains(action))
            components.append(action);
    }
    return components;
}
