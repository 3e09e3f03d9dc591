#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

// Runs a dialog for a person, or shows it and lets a test script answer it; a dialog the script
// left open is cancelled. Returns the dialog's result, Rejected when it went away meanwhile.
template <class Dialog>
int RunScriptedDialog(const QPointer<Dialog>& dialog, const std::function<void(Dialog&)>& script)
{
    if (script) {
        dialog->show();
        script(*dialog);
        if (dialog && dialog->isVisible())
            dialog->reject();
    } else {
        dialog->exec();
    }
    return dialog ? dialog->result() : int(QDialog::Rejected);
}
