#include "app/gui/SaveDialog.h"

#include "platform/gui/MessageBoxes.h"

#include <QFileDialog>
#include <QStringList>

namespace {
std::optional<QString> g_nextName;
} // namespace

void SaveDialog::setNextName(const std::optional<QString>& name)
{
    g_nextName = name;
}

QString SaveDialog::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from a name's parenthesis: a name without one gets it added.
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        entries << (parts.at(i).contains(u'(') ? parts.at(i)
                                               : parts.at(i) + QStringLiteral(" (") + patterns + u')');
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
    if (!MessageBoxes::interactive())
        return {};
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
