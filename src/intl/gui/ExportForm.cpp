/*
 * Writes a window's translatable texts as language-table lines. ExportLines puts the window's own
 * line first and then walks FormComponents, dispatching each component by its componentKind to a
 * routine that gathers a caption and hint fields. Lines adds the form-name prefix, joins fields
 * with "~", turns line breaks into "|" and drops linked or textless components. ExportForm encodes
 * the lines in Windows-1252 and writes them atomically, reporting any PixError as false.
 */
#include "intl/gui/ExportForm.h"

#include "intl/gui/FormComponents.h"
#include "platform/AtomicFile.h"
#include "platform/Win1252.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBar = QStringLiteral("|");

QString crLfToBar(QString text)
{
    // Each CR LF pair is replaced as a whole, so a break makes a single "|".
    return text.replace(kCrLf, kBar);
}

// Our texts break lines with a lone LF as often as with CR LF; a lone LF left in a line would
// cut it in two in the file.
QString allBreaksToBar(const QString& text)
{
    return crLfToBar(text).replace(u'\n', kBar);
}

bool isLinked(const QObject* component)
{
    // A standalone action is always exported itself; only menu-item actions and widgets can be
    // linked.
    if (qobject_cast<const QAction*>(component) && componentKind(component) == ComponentKind::Action)
        return false;
    if (component->property("linkedAction").toBool())
        return true;
    const auto* tool = qobject_cast<const QToolButton*>(component);
    // A tool button with a default action takes its texts from that action, which is exported on
    // its own.
    return tool && tool->defaultAction();
}

QString hintOf(const QObject* component)
{
    // QAction::toolTip() falls back on the caption; the status tip holds only what was set.
    if (const auto* action = qobject_cast<const QAction*>(component))
        return action->statusTip();
    if (const auto* widget = qobject_cast<const QWidget*>(component))
        return widget->toolTip();
    return {};
}

class Lines
{
public:
    explicit Lines(const QString& formName) : m_prefix(formName + u'.') {}

    // The line reads "form.name=caption~hint", with the hint field only when it is non-empty:
    // "frmOptions.btnOk=OK~Closes". It is dropped when both texts are empty.
    void component(const QObject* c, const QString& caption, const QString& hint)
    {
        if (isLinked(c) || (caption.isEmpty() && hint.isEmpty()))
            return;
        QString line = m_prefix + c->objectName() + u'=' + allBreaksToBar(caption);
        if (!hint.isEmpty())
            line += u'~' + allBreaksToBar(hint);
        m_lines.append(line);
    }

    void hint(const QObject* c)
    {
        // The hint alone becomes field 1, and nothing is written without one. The linked check is
        // not applied here.
        const QString text = hintOf(c);
        if (!text.isEmpty())
            m_lines.append(m_prefix + c->objectName() + u'=' + allBreaksToBar(text));
    }

    void columns(const QWidget* list)
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(list);
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        QStringList fields;
        // Field 1 onward are the column headers, followed by the tooltip as the last field. The
        // line is written even when both are missing, as "form.name=".
        for (int column = 0; model && column < model->columnCount(); ++column)
            fields.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        if (!list->toolTip().isEmpty())
            fields.append(list->toolTip());
        m_lines.append(m_prefix + list->objectName() + u'=' + allBreaksToBar(fields.join(u'~')));
    }

    void append(const QString& line) { m_lines.append(line); }
    const QStringList& lines() const { return m_lines; }

private:
    QString m_prefix;
    QStringList m_lines;
};

void exportAction(Lines& lines, const QAction* action)
{
    QString category = action->property("category").toString();
    // Falls back to the "HelpKeyword" property when there is no "category".
    if (category.isEmpty())
        category = action->property("HelpKeyword").toString();
    QString hint = action->statusTip();
    // The shortcut becomes one more field after the status tip: "Opens~Ctrl+O", or "~Ctrl+O"
    // without a tip. The full line is then caption~category~tip~shortcut.
    if (!action->shortcut().isEmpty())
        hint += u'~' + action->shortcut().toString(QKeySequence::PortableText);
    // The caption holds a "~" and is never empty, so an action always writes a line.
    lines.component(action, action->text() + u'~' + category, hint);
}

void exportMenuItem(Lines& lines, const QObject* component)
{
    // An action inside a menu gives its text and status tip; a submenu gives its title and
    // tooltip.
    if (const auto* action = qobject_cast<const QAction*>(component))
        lines.component(component, action->text(), action->statusTip());
    else if (const auto* menu = qobject_cast<const QMenu*>(component))
        lines.component(component, menu->title(), menu->toolTip());
}

void exportTabSheet(Lines& lines, const QWidget* page)
{
    // A tab page's parent is the tab widget's inner stack and that stack's parent is the tab
    // widget, the same path isTabPage checks.
    const auto* tabs = qobject_cast<const QTabWidget*>(page->parent()->parent());
    lines.component(page, tabs->tabText(tabs->indexOf(const_cast<QWidget*>(page))), page->toolTip());
}

void exportComponent(Lines& lines, const QObject* component)
{
    const auto* widget = qobject_cast<const QWidget*>(component);
    switch (componentKind(component)) {
    case ComponentKind::None:
    case ComponentKind::Separator:
        return;
    case ComponentKind::ColorButton:
        // The hint side holds three fields: the tooltip, the default-color caption and the
        // drag-bar hint.
        lines.component(component, widget->property("customColorCaption").toString(),
                        widget->toolTip() + u'~' + widget->property("defaultColorCaption").toString() + u'~' +
                            widget->property("dragBarHint").toString());
        return;
    case ComponentKind::FilenameEdit:
        lines.component(component, widget->property("dialogTitle").toString(),
                        widget->toolTip() + u'~' +
                            widget->property("filter").toString().replace(u'|', QChar(0xA4)));
        return;
    case ComponentKind::TabSheet:
        exportTabSheet(lines, widget);
        return;
    case ComponentKind::Label:
        lines.component(component, qobject_cast<const QLabel*>(widget)->text(), widget->toolTip());
        return;
    case ComponentKind::Button:
    case ComponentKind::ToolButton:
    case ComponentKind::CheckBox:
    case ComponentKind::RadioButton:
        lines.component(component, qobject_cast<const QAbstractButton*>(widget)->text(), widget->toolTip());
        return;
    case ComponentKind::Edit:
        lines.component(component, qobject_cast<const QLineEdit*>(widget)->text(), widget->toolTip());
        return;
    case ComponentKind::MenuItem:
        exportMenuItem(lines, component);
        return;
    case ComponentKind::GroupBox:
        lines.component(component, qobject_cast<const QGroupBox*>(widget)->title(), widget->toolTip());
        return;
    case ComponentKind::Memo:
    case ComponentKind::TreeView:
    case ComponentKind::Control:
        // These kinds carry no caption, only a hint.
        lines.hint(component);
        return;
    case ComponentKind::Action:
        exportAction(lines, qobject_cast<const QAction*>(component));
        return;
    case ComponentKind::ListView:
        lines.columns(widget);
        return;
    }
}

} // namespace

QStringList ExportLines(QWidget* form)
{
    if (!form)
        return {};
    Lines lines(form->objectName());
    // The window's own line has no prefix: only the form name and its title.
    lines.append(form->objectName() + u'=' + crLfToBar(form->windowTitle()));
    for (const QObject* component : FormComponents(form))
        exportComponent(lines, component);
    return lines.lines();
}

bool ExportForm(QWidget* form, const QString& fileName)
{
    if (!form)
        return false;
    // Only PixError is caught; any other exception goes on to the caller.
    try {
        AtomicFile::write(fileName, Win1252::encodeLines(ExportLines(form)));
        return true;
    } catch (const PixError&) {
        return false;
    }
}
