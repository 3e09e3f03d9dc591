#pragma once

#include "net/UpdateCheck.h"
#include "net/UpdateSettingsAccess.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;

// The window's side of the update check: the action aMajWeb starts a check, and its outcome is
// shown over the window (error box, offer of the download page, "no new version").
class MajWeb : public QObject
{
    Q_OBJECT
public:
    // Moves (URL entries) one check follows; the next one ends it with the error box, so that two
    // servers pointing at each other cannot keep it going.
    static constexpr int kMaxMoves = 3;

    // Triggering aMajWeb starts a check that is not silent. The boxes open over `window`.
    MajWeb(QAction* aMajWeb, UpdateSettingsAccess settings, const QString& plainVersion, QWidget* window);

    // The window whose action starts a check and over which the boxes open, when it comes after
    // the check was made; without one the boxes have no parent.
    void attach(QAction* aMajWeb, QWidget* window);

    UpdateCheck* check() const { return m_check; }
    // Where history entries go (an ignored address); none: nowhere.
    void setRecorder(std::function<void(const QString&)> record) { m_record = std::move(record); }

    // Disables the action and starts a check of the current UrlUpdate. A silent check (the
    // start-up schedule) says nothing when there is no new version; failures are always shown.
    void aMajWebExecute(bool silent);
    // The start-up schedule: a silent check when AutoCheck's period has passed since LastCheck,
    // measured on the check's clock. True when a check was started.
    bool startScheduled(int autoCheck, const QDateTime& lastCheck);

signals:
    // The outcome has been shown and stored; for tests and for whoever logs it.
    void terminated(const UpdateOutcome& outcome);

private:
    void MajWebTerminate(const UpdateOutcome& outcome);

    QPointer<QAction> m_action;
    UpdateSettingsAccess m_settings;
    QPointer<QWidget> m_window;
    UpdateCheck* m_check;
    std::function<void(const QString&)> m_record;
    int m_moves = 0;          // moves followed by the current check
    bool m_following = false; // the check being started follows a move
};
