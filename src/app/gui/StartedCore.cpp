/*
 * Builds the core and its update check, then runs the start sequence inside the constructor, so a
 * window is made only afterwards from a started core. Until attach is called, core errors go to a
 * parentless error box. attach drops that connection so the window shows errors from then on, and
 * ties the window's closing to the core's stop.
 */
#include "app/gui/StartedCore.h"

#include "app/StartUp.h"
#include "app/gui/TfrmPixamoor.h"
#include "intl/gui/ErrorReport.h"
#include "net/UpdateCheck.h"
#include "platform/gui/MessageBoxes.h"

// m_update is built from m_core's accessors, which works because m_core is declared first and so
// is constructed first.
StartedCore::StartedCore(const CommandLine& commandLine, HistoryLog& history, Services services)
    : m_core(history, std::move(services)),
      m_update(nullptr, m_core.updateSettingsAccess(), m_core.plainVersion(), nullptr)
{
    m_update.check()->setReachable(m_core.services().mayReach);
    m_update.setRecorder([core = &m_core](const QString& text) { core->record(text); });
    m_earlyErrors = QObject::connect(&m_core, &Publisher::error, &m_core,
                                     [](const QString& text) { MessageBoxes::error(nullptr, text); });
    StartUp::Hooks hooks;
    hooks.report = [](const std::exception& e) { reportError(e); };
    hooks.scheduledCheck = [update = &m_update](int autoCheck, const QDateTime& lastCheck) {
        update->startScheduled(autoCheck, lastCheck);
    };
    LanguageChoice forced;
    forced.switchFR = commandLine.fr;
    forced.switchUS = commandLine.us;
    // The command-line language switches are passed as forced choices; the result records whether
    // every step of the start ran.
    m_completed = StartUp::run(m_core, forced, hooks);
}

void StartedCore::attach(TfrmPixamoor& window)
{
    QObject::disconnect(m_earlyErrors);
    QObject::connect(&window, &TfrmPixamoor::closing, &m_core, &Publisher::stop);
}
