/*
 * Wraps the save dialog with two one-shot test seams and converts the program's "name|patterns"
 * filter text into Qt's form. getSaveFileName first returns a queued name, if there is one.
 * Otherwise, when a script is queued or someone can answer, it builds a Qt file dialog. A script
 * gets the shown dialog and its return value is the answer; otherwise the modal dialog runs and
 * the first selected file is returned.
 */
#include "app/gui/SaveDialog.h"

#include "intl/Language.h"
#include "platform/gui/MessageBoxes.h"

#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace {
std::optional<QString> g_nextName;
std::function<QString(QFileDialog&)> g_nextScript;
} // namespace

void SaveDialog::setNextScript(std::function<QString(QFileDialog&)> script)
{
    g_nextScript = std::move(script);
}

void SaveDialog::setNextName(const std::optional<QString>& name)
{
    g_nextName = name;
}

QString SaveDialog::snapshotFilter()
{
    const QString key = QStringLiteral("FiltreInstantane");
    const QString filter = Msg(key);
    // Msg gives back the key itself when the table has no entry, and then the built-in filter is
    // used.
    if (filter == key)
        return QStringLiteral(
            "Fichier image JPEG (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Tous (*.jpg;*.bmp)|*.jpg;*.bmp");
    // The table writes the separators as "¤", "|" being its line break.
    return QString(filter).replace(QChar(0xA4), u'|');
}

QString SaveDialog::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Reads name and patterns two at a time, so a trailing name without patterns is dropped.
    // Example: "Tous (*.jpg;*.bmp)|*.jpg;*.bmp" becomes "Tous (*.jpg *.bmp)", and the entries are
    // joined with ";;".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt takes the patterns from the name's parenthesis, separated by blanks: the name's own
        // parenthesis ("Tous (*.jpg;*.bmp)") is rewritten from the patterns, so that each entry
        // lists what its patterns say.
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        QString name = parts.at(i);
        if (const qsizetype open = name.lastIndexOf(u'('); open >= 0 && name.endsWith(u')'))
            name = name.left(open).trimmed();
        entries << name + QStringLiteral(" (") + patterns.simplified() + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

QString SaveDialog::getSaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix)
{
    if (g_nextName) {
        const QString name = *g_nextName;
        g_nextName.reset();
        return name;
    }
    // Taken out at once, so a script drives one dialog only.
    auto script = std::exchange(g_nextScript, nullptr);
    // With no script and nobody to answer, the dialog counts as cancelled and is never built.
    if (!script && !MessageBoxes::interactive())
        return {};
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(defaultSuffix);
    // Sets overwrite confirmation on explicitly, so replacing a file is always asked about.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (script) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        return script(dialog);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
