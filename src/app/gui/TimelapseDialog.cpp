/*
 * Builds the dialog that picks a day range for a timelapse video and mirrors the Publisher's
 * progress on it. The constructor lays out two linked date fields, a progress bar, a status label
 * and Make, Cancel and Close buttons. Make and Cancel only forward to the Publisher, so the work
 * goes on whatever this window does. Progress comes in through the Publisher's timelapseProgress
 * signal and goes to showProgress. showProgress also runs once at construction, so a dialog opened
 * while a video is being made shows its state at once.
 */
#include "app/gui/TimelapseDialog.h"

#include "app/Publisher.h"
#include "intl/gui/TranslateForm.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shared setup for both day fields: a calendar popup and a fixed year-month-day display that does
// not depend on the locale.
QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& day)
{
    auto* edit = new QDateEdit(day, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}
} // namespace

TimelapseDialog::TimelapseDialog(Publisher& core, QWidget* parent) : QDialog(parent), m_core(core)
{
    setObjectName(QStringLiteral("dlgTimelapse"));
    setWindowTitle(QStringLiteral("Créer un timelapse"));
    // Both fields start on the day before today, taken from the services' clock rather than the
    // system date.
    const QDate yesterday = core.services().clock().date().addDays(-1);

    auto* firstLabel = new QLabel(QStringLiteral("Du :"), this);
    firstLabel->setObjectName(QStringLiteral("LabelFirst"));
    m_first = dateEdit(this, "deFirst", yesterday);
    firstLabel->setBuddy(m_first);
    auto* lastLabel = new QLabel(QStringLiteral("Au :"), this);
    lastLabel->setObjectName(QStringLiteral("LabelLast"));
    m_last = dateEdit(this, "deLast", yesterday);
    lastLabel->setBuddy(m_last);
    // A range never runs backwards.
    connect(m_first, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // Each field pushes the other, and the echo stops by itself. Choosing the 10th as first
        // day while the last is the 8th sets the last to the 10th. The last field's handler then
        // finds first equal to last and changes nothing.
        if (m_last->date() < d)
            m_last->setDate(d);
    });
    connect(m_last, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_first->date() > d)
            m_first->setDate(d);
    });

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbTimelapse"));
    // The range matches the percent the Publisher reports.
    m_progress->setRange(0, 100);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbTimelapseStatus"));

    m_make = new QPushButton(QStringLiteral("Créer"), this);
    m_make->setObjectName(QStringLiteral("btnMake"));
    // Enter in the dialog starts a video.
    m_make->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(m_make, &QPushButton::clicked, this, &TimelapseDialog::btnMakeClick);
    connect(m_cancel, &QPushButton::clicked, this, &TimelapseDialog::btnCancelClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* days = new QGridLayout;
    days->addWidget(firstLabel, 0, 0);
    days->addWidget(m_first, 0, 1);
    days->addWidget(lastLabel, 1, 0);
    days->addWidget(m_last, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_make);
    buttons->addWidget(m_cancel);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(days);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    // Connected first, then the current percent is shown once, so the buttons start in the right
    // state.
    connect(&core, &Publisher::timelapseProgress, this, &TimelapseDialog::showProgress);
    showProgress(core.timelapsePercent());
    // Runs after every child widget has been made and named.
    TranslateForm(this);
}

void TimelapseDialog::btnMakeClick()
{
    // The linked fields keep first no later than last; a single day is first equal to last.
    m_core.makeTimelapse(m_first->date(), m_last->date());
}

void TimelapseDialog::btnCancelClick()
{
    m_core.cancelTimelapse();
}

void TimelapseDialog::showProgress(int percent)
{
    // A negative percent means no video is being made. The bar then drops to 0, Make is enabled
    // and Cancel is disabled; 40 shows 40 % with only Cancel enabled. The status text is read
    // again from the core on every call.
    const bool busy = percent >= 0;
    m_progress->setValue(busy ? percent : 0);
    m_status->setText(m_core.timelapseStatus());
    m_make->setEnabled(!busy);
    m_cancel->setEnabled(busy);
}
