/*
 * Applies the active language table to windows and the menu bar. TranslateForm looks up the
 * window's caption, then walks FormComponents(), classifies each component with componentKind(),
 * looks up the line "form.component", splits it into fields and hands them to translateComponent,
 * which dispatches by kind to the setters below. TranslateMenuBar reads back the "HelpKeyword"
 * property that translateAction sets, so it must run after the windows holding those actions are
 * translated. ApplyLanguage keeps that order, can reload the table first, and shows a busy cursor
 * throughout.
 */
#include "intl/gui/TranslateForm.h"

#include "intl/Language.h"
#include "intl/QtTranslations.h"
#include "intl/gui/FormComponents.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>

namespace {

using Field = LanguageTable;

// Scoped wait cursor: set on construction, restored on destruction, so every exit path restores
// it.
class BusyCursor
{
public:
    // The override cursor needs a QApplication; under a bare QCoreApplication nothing is set, and
    // m_active then stops the destructor from restoring a cursor that was never pushed.
    BusyCursor() : m_active(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_active)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_active;
};

// Key names as the tables write them; the French "Maj" is Shift. Unreadable text gives no shortcut.
QKeySequence shortcutFromText(const QString& text)
{
    // Blank text yields an empty sequence, which clears any shortcut the action had.
    if (text.trimmed().isEmpty())
        return {};
    // Built once; the word boundary turns "Ctrl+Maj+S" into "Ctrl+Shift+S" while leaving a "Maj+"
    // that is part of a longer word alone.
    static const QRegularExpression maj(QStringLiteral("\\bMaj\\+"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString portable = text.trimmed();
    portable.replace(maj, QStringLiteral("Shift+"));
    // PortableText parses the English key names, which is why "Maj" is rewritten first.
    const QKeySequence keys = QKeySequence::fromString(portable, QKeySequence::PortableText);
    // One unknown key rejects the whole sequence rather than keeping a partial shortcut.
    for (int i = 0; i < keys.count(); ++i) {
        if (keys[i].key() == Qt::Key_unknown)
            return {};
    }
    return keys;
}

// Components that are not widgets, such as plain actions, get no hint and raise no error.
void setHint(QObject* component, const QString& hint)
{
    if (auto* widget = qobject_cast<QWidget*>(component))
        widget->setToolTip(hint);
}

// Field 3 feeds both the tool tip and the status tip; field 2 is kept as a property, which
// TranslateMenuBar later uses as a menu title.
void translateAction(QAction* action, const QStringList& fields)
{
    action->setText(Field::field(fields, 1));
    action->setProperty("HelpKeyword", Field::field(fields, 2));
    action->setToolTip(Field::field(fields, 3));
    action->setStatusTip(Field::field(fields, 3));
    action->setShortcut(shortcutFromText(Field::field(fields, 4)));
}

// A menu item is either an action inside a menu or a submenu's QMenu; a submenu gets only a title
// and a tool tip, with no status tip.
void translateMenuItem(QObject* component, const QStringList& fields)
{
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setText(Field::field(fields, 1));
        action->setToolTip(Field::field(fields, 2));
        action->setStatusTip(Field::field(fields, 2));
    } else if (auto* menu = qobject_cast<QMenu*>(component)) {
        menu->setTitle(Field::field(fields, 1));
        menu->setToolTip(Field::field(fields, 2));
    }
}

void translateTabSheet(QWidget* page, const QStringList& fields)
{
    // A tab page's parent is the QTabWidget's internal stacked widget, so the tab widget is the
    // grandparent.
    auto* tabs = qobject_cast<QTabWidget*>(page->parent()->parent());
    tabs->setTabText(tabs->indexOf(page), Field::field(fields, 1));
}

void translateListView(QWidget* widget, const QStringList& fields)
{
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    // Without a view or a model the count is 0, so field 1 becomes the tool tip. With 3 columns,
    // fields 1 to 3 are titles and field 4 is the tool tip.
    const int columns = model ? model->columnCount() : 0;
    QStringList titles;
    for (int column = 0; column < columns; ++column) {
        titles.append(Field::field(fields, column + 1));
        model->setHeaderData(column, Qt::Horizontal, titles.last(), Qt::DisplayRole);
    }
    // for models that keep their own titles
    widget->setProperty("columnTitles", titles);
    widget->setToolTip(Field::field(fields, columns + 1));
}

// widget is null for QAction components; only the widget kinds dereference it, and each cast
// relies on componentKind() having matched that class.
void translateComponent(QObject* component, ComponentKind kind, const QStringList& fields)
{
    auto* widget = qobject_cast<QWidget*>(component);
    switch (kind) {
    case ComponentKind::None:
    case ComponentKind::Separator:
        return;
    case ComponentKind::ColorButton:
        widget->setProperty("customColorCaption", Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        widget->setProperty("defaultColorCaption", Field::field(fields, 3));
        widget->setProperty("dragBarHint", Field::field(fields, 4));
        return;
    case ComponentKind::FilenameEdit:
        widget->setProperty("dialogTitle", Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        // Converted by Field::filterText before it lands in the "filter" property.
        widget->setProperty("filter", Field::filterText(Field::field(fields, 3)));
        return;
    case ComponentKind::TabSheet:
        translateTabSheet(widget, fields);
        return;
    case ComponentKind::Label:
        qobject_cast<QLabel*>(widget)->setText(Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        return;
    case ComponentKind::Button:
    case ComponentKind::ToolButton:
    case ComponentKind::CheckBox:
    case ComponentKind::RadioButton:
        qobject_cast<QAbstractButton*>(widget)->setText(Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        return;
    case ComponentKind::Edit:
        // an empty field 1 keeps what the user or the settings put there
        if (!Field::field(fields, 1).isEmpty())
            qobject_cast<QLineEdit*>(widget)->setText(Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        return;
    case ComponentKind::MenuItem:
        translateMenuItem(component, fields);
        return;
    case ComponentKind::GroupBox:
        qobject_cast<QGroupBox*>(widget)->setTitle(Field::field(fields, 1));
        widget->setToolTip(Field::field(fields, 2));
        return;
    case ComponentKind::Memo:
    case ComponentKind::TreeView:
    case ComponentKind::Control:
        setHint(component, Field::field(fields, 1));
        return;
    case ComponentKind::Action:
        translateAction(qobject_cast<QAction*>(component), fields);
        return;
    case ComponentKind::ListView:
        translateListView(widget, fields);
        return;
    }
}

} // namespace

void TranslateForm(QWidget* form)
{
    if (!form)
        return;
    // The table is fetched once and held for the whole pass, so every component reads the same
    // table.
    const std::shared_ptr<const LanguageTable> table = ActiveLanguageTable();
    const QString formName = form->objectName();

    // The caption's key is the bare window name; component keys add a dot and the component's
    // name.
    const QString caption = table->value(formName);
    if (!caption.isEmpty())
        form->setWindowTitle(Field::withLineBreaks(caption));

    const QString prefix = formName + u'.';
    for (QObject* component : FormComponents(form)) {
        const ComponentKind kind = componentKind(component);
        // Skipped before the lookup, so separators and non-controls never cost a table search.
        if (kind == ComponentKind::None || kind == ComponentKind::Separator)
            continue;
        const QString value = table->value(prefix + component->objectName());
        // A missing or empty line leaves the component exactly as the designer or a previous
        // language left it.
        if (value.isEmpty())
            continue;
        translateComponent(component, kind, Field::fields(value));
    }
}

void TranslateMenuBar(QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    // Entries without a submenu, or whose submenu is empty, keep their current title.
    for (QAction* entry : menuBar->actions()) {
        QMenu* menu = entry->menu();
        if (!menu || menu->actions().isEmpty())
            continue;
        // an untranslated first entry would leave the menu without a title
        const QString title = menu->actions().first()->property("HelpKeyword").toString();
        if (!title.isEmpty())
            menu->setTitle(title);
    }
}

void ApplyLanguage(bool reload, const LanguageChoice& choice, const QList<QWidget*>& windows,
                   QMenuBar* menuBar)
{
    // Held until return, so the cursor is also restored when a load error propagates.
    const BusyCursor busy;
    if (reload) {
        // Qt's own dialogs follow the table asked for, also when it cannot be loaded.
        try {
            ReloadLanguage(choice);
        } catch (...) {
            // The failure path still sets Qt's translations to whatever code ReloadLanguage left
            // before rethrowing; the windows and the menu bar are then not translated.
            QtTranslations::use(LanguageCode());
            throw;
        }
        QtTranslations::use(LanguageCode());
    }
    for (QWidget* window : windows)
        TranslateForm(window);
    TranslateMenuBar(menuBar);
}
