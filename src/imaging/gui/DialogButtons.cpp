/*
 * make builds the OK and Annuler buttons wired to accept and reject and lays them out in a row;
 * runList then runs a list dialog either modally or by pressing a button at once for a scripted
 * row.
 */
#include "imaging/gui/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

DialogButtons DialogButtons::make(QDialog* dialog, QPushButton* leading)
{
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), dialog);
    cancel->setObjectName(QStringLiteral("btnAnnuler"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    if (leading)
        row->addWidget(leading);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return {ok, cancel, row};
}

bool DialogButtons::runList(QPointer<QDialog> dialog, QListWidget* list, QPushButton* ok, QPushButton* cancel,
                            std::optional<int> scriptedRow)
{
    if (!scriptedRow) {
        dialog->exec();
        // If the dialog was deleted while exec ran, the QPointer is null and false comes back.
        return !dialog.isNull();
    }
    dialog->show();
    if (*scriptedRow >= 0 && *scriptedRow < list->count()) {
        list->setCurrentRow(*scriptedRow);
        ok->click();
    } else {
        cancel->click();
    }
    // If the click did not close the dialog (for example, a disabled OK), it is rejected so it
    // never stays shown.
    if (dialog && dialog->isVisible())
        dialog->reject();
    return !dialog.isNull();
}
