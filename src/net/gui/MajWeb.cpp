/*
 * Ties a menu action to an UpdateCheck and turns each finished check into boxes, stored settings
 * and the terminated signal. A check starts from the action or the schedule and disables the
 * action while it runs. When it finishes, MajWebTerminate caps the moves, re-enables the action,
 * stores the check time and shows the outcome. For a move, it saves the new address and starts a
 * follow-up check at once. m_moves and m_following carry the move count through that chain.
 */
#include "net/gui/MajWeb.h"

#include "intl/Language.h"
#include "net/UpdateSchedule.h"
#include "net/gui/OpenLink.h"
#include "platform/MakerSite.h"
#include "platform/gui/MessageBoxes.h"

#include <QAction>
#include <QWidget>

MajWeb::MajWeb(QAction* aMajWeb, UpdateSettingsAccess settings, const QString& plainVersion, QWidget* window)
    : QObject(window), m_action(aMajWeb), m_settings(std::move(settings)), m_window(window),
      m_check(new UpdateCheck(plainVersion, this))
{
    // Connected once here; attach only rebinds the action and window.
    connect(m_check, &UpdateCheck::finished, this, &MajWeb::MajWebTerminate);
    attach(aMajWeb, window);
}

void MajWeb::attach(QAction* aMajWeb, QWidget* window)
{
    m_action = aMajWeb;
    m_window = window;
    if (m_action) {
        connect(m_action, &QAction::triggered, this, [this] { aMajWebExecute(false); });
        // A window attached while a check runs gets its action disabled until the check ends.
        m_action->setEnabled(!m_check->isRunning());
    }
}

void MajWeb::aMajWebExecute(bool silent)
{
    if (m_check->isRunning())
        return;
    // A check started outside the move chain resets the count; follow-ups keep adding to it.
    if (!m_following)
        m_moves = 0;
    if (m_action)
        m_action->setEnabled(false);
    m_check->start(m_settings.urlUpdate(), silent);
}

bool MajWeb::startScheduled(int autoCheck, const QDateTime& lastCheck)
{
    if (!UpdateSchedule::due(autoCheck, lastCheck, m_check->now()))
        return false;
    aMajWebExecute(true);
    return true;
}

void MajWeb::MajWebTerminate(const UpdateOutcome& answered)
{
    UpdateOutcome outcome = answered;
    // With kMaxMoves at 3, three moves raise m_moves to 3, and a fourth Moved outcome is turned
    // into this error.
    if (outcome.kind == UpdateOutcome::Kind::Moved && m_moves >= kMaxMoves) {
        outcome.kind = UpdateOutcome::Kind::Failed;
        outcome.errorText = Msg(QStringLiteral("NetError")) + QStringLiteral("\r\n\r\n") +
                            MsgFmt(QStringLiteral("UpdateMoves"), {QString::number(kMaxMoves)});
        outcome.url.clear();
    }
    if (!outcome.refusedUrl.isEmpty() && m_record)
        m_record(MsgFmt(QStringLiteral("UpdateRefused"), {outcome.refusedUrl}));
    if (m_action)
        m_action->setEnabled(true);
    // Only an outcome that carries a time updates LastCheck.
    if (outcome.checkedAt.isValid())
        m_settings.setLastCheck(outcome.checkedAt);

    switch (outcome.kind) {
    case UpdateOutcome::Kind::Failed:
        MessageBoxes::error(m_window, outcome.errorText, Msg(QStringLiteral("Erreur")));
        break;
    case UpdateOutcome::Kind::Empty:
        break;
    case UpdateOutcome::Kind::Moved:
        m_settings.setUrlUpdate(outcome.url);
        break;
    case UpdateOutcome::Kind::NewVersion:
        if (MessageBoxes::question(m_window, MsgFmt(QStringLiteral("NewVersion"), {outcome.version}),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                                   QStringLiteral("Information")) == QMessageBox::Yes)
            OpenLink(MakerSite::downloadPage());
        break;
    case UpdateOutcome::Kind::NoNewVersion:
        if (!outcome.silent)
            MessageBoxes::information(m_window, Msg(QStringLiteral("NoNewVersion")),
                                      QStringLiteral("Information"));
        break;
    }
    // Emitted before any follow-up starts, so listeners see each step of a move chain.
    emit terminated(outcome);
    // The follow-up of a moved check goes through the action like a menu command, not silent.
    if (outcome.kind == UpdateOutcome::Kind::Moved) {
        // Counted first and flagged, so the check started next keeps the count instead of
        // resetting it.
        ++m_moves;
        m_following = true;
        if (m_action)
            m_action->trigger();
        else
            aMajWebExecute(false);
        // Cleared so the next check started from outside begins its count again.
        m_following = false;
    }
}
