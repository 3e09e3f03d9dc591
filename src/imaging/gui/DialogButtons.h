#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;

// The row that ends our driver dialogs: "OK" (default, accepts) and "Annuler" (rejects) at its
// right; a dialog may put its own buttons at the left before the stretch.
struct DialogButtons
{
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
    QHBoxLayout* row;

    static DialogButtons make(QDialog* dialog, QPushButton* leading = nullptr);
};
