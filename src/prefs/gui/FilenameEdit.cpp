/*
 * Combines a line edit and a browse button into one field. browse fills the edit either from a
 * one-shot answer set for tests or from a modal file or folder dialog, passes the choice through
 * the after-dialog function, and then puts the focus back in the edit. An event filter on the edit
 * turns a loss of focus to another control into a queued exited signal. That signal is checked
 * again once the focus has settled.
 */
#include "prefs/gui/FilenameEdit.h"

#include "platform/gui/MessageBoxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

namespace {
// One pending answer is shared by every FilenameEdit, and the next browse() on any of them uses it
// up.
std::optional<QString> s_nextAnswer;
} // namespace

FilenameEdit::FilenameEdit(QWidget* parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_button->setText(QStringLiteral("..."));
    // Browsing leaves the focus in the edit, so it does not count as leaving the field.
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    // The wrapper copies the edit's focus policy so that tabbing can land on it; setFocusProxy
    // then passes that focus on to the edit.
    setFocusPolicy(m_edit->focusPolicy());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    // The button's height is set to the edit's preferred height, so the two line up with no gap
    // between them.
    m_button->setFixedHeight(m_edit->sizeHint().height());

    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &FilenameEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &FilenameEdit::browse);
}

QString FilenameEdit::text() const
{
    return m_edit->text();
}

void FilenameEdit::setText(const QString& text)
{
    m_edit->setText(text);
}

QString FilenameEdit::dialogFilter(const QString& filter)
{
    // This removes a trailing "(...)" from a description, so "JPEG (*.jpg)" and "JPEG" both become
    // "JPEG" before the patterns are added back.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Parts are taken two at a time. A last part with no partner is dropped, and an empty filter
    // gives an empty result. Example: "JPEG|*.jpg|Tous|*.jpg;*.bmp" becomes "JPEG (*.jpg);;Tous
    // (*.jpg *.bmp)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i);
        name.remove(trailingPatterns);
        // The file dialog reads the patterns between the brackets, separated by blanks.
        const QString patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts).join(u' ');
        entries << name + QStringLiteral(" (") + patterns + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

void FilenameEdit::setNextAnswer(const QString& path)
{
    s_nextAnswer = path;
}

void FilenameEdit::browse()
{
    QString chosen;
    if (s_nextAnswer) {
        // exchange clears the answer while reading it, so the seam applies to one call only; an
        // empty answer is then handled like a cancel below.
        chosen = *std::exchange(s_nextAnswer, std::nullopt);
    } else {
        // Without an interactive session no dialog is opened, and the edit stays as it was.
        if (!MessageBoxes::interactive())
            return;
        // A guarded pointer, because exec runs a nested event loop during which the parent, and
        // with it the dialog, may be destroyed.
        QPointer<QFileDialog> dialog = new QFileDialog(this, m_dialogTitle, m_initialDir);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (m_folderMode) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setDefaultSuffix(m_defaultExt);
            const QString filters = dialogFilter(m_filter);
            if (!filters.isEmpty())
                dialog->setNameFilters(filters.split(QStringLiteral(";;")));
        }
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!dialog)
            return; // the window went away meanwhile
        // Only the first selected path is taken; in folder mode that is the chosen folder.
        if (accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        delete dialog;
    }
    if (chosen.isEmpty())
        return;
    m_edit->setText(m_afterDialog ? m_afterDialog(chosen) : chosen);
    // The focus goes back to the edit, so that moving away from it afterwards fires exited and the
    // new choice gets checked.
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool FilenameEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        // Only a move to another control of the window counts: not a box or dialog taking over,
        // nor a menu.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // ActiveWindowFocusReason covers another window, such as a message box, becoming active;
        // PopupFocusReason covers a menu or a popup. Neither of them counts as leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QPointer<FilenameEdit> self = this;
            // After the focus has moved, so that a box shown by the handler does not fight it.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // The checks run again when the queued call fires: the widget may be gone, the
                    // focus may have come back to the edit, or the field may be hidden by then.
                    if (self && !self->m_edit->hasFocus() && self->isVisible())
                        emit self->exited();
                },
                Qt::QueuedConnection);
        }
    }
    // The event is only watched, never swallowed, so the edit still handles its focus-out itself.
    return QWidget::eventFilter(watched, event);
}
