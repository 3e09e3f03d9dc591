#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>

class QHBoxLayout;
class QListWidget;
class QPushButton;

// The row that ends our driver dialogs: "OK" (default, accepts) and "Annuler" (rejects) at its
// right; a dialog may put its own buttons at the left before the stretch.
struct DialogButtons
{
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
    QHBoxLayout* row;

    static DialogButtons make(QDialog* dialog, QPushButton* leading = nullptr);

    // Runs a list dialog for a person, or answers it at once with a scripted row: that row is
    // selected and OK pressed (a row outside the list presses Annuler). Returns false when the
    // dialog went away meanwhile.
    static bool runList(QPointer<QDialog> dialog, QListWidget* list, QPushButton* ok, QPushButton* cancel,
                        std::optional<int> scriptedRow);
};
