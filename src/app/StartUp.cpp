#include "app/StartUp.h"

#include "app/Publisher.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "platform/PixError.h"

bool StartUp::run(Publisher& core, const LanguageChoice& commandLine, const Hooks& hooks)
{
    try {
        core.loadSettings();
    } catch (const PixError& e) {
        // An unreadable file leaves the defaults in place; the user is told, the start goes on.
        hooks.report(e);
    }
    LanguageChoice choice = commandLine;
    choice.langue = core.settings().Langue;
    try {
        ReloadLanguage(choice);
    } catch (const PixError& e) {
        // Messages fall back to their keys; the rest of the start goes on.
        hooks.report(e);
    }
    // Every entry from here on is in the chosen language.
    core.recordLoadProblems();
    if (core.settings().FtpActif)
        core.record(Msg(QStringLiteral("FTPEnable")));
    core.recordVaultState();
    // Before the camera connects: no picture is taken outside the schedule's window.
    core.startSchedule();

    // Before the saved camera is connected: its first cycle may run right there.
    core.createFolders();
    if (const int saved = core.findDriver(core.settings().Driver); saved >= 0) {
        try {
            core.connectDriver(saved);
            core.applyRules();
            core.redrawCurrentSlot();
            core.startWeb();
        } catch (const PixError& e) {
            core.record(ErrorHistoryText(QStringLiteral(" VFW : "), e));
            hooks.report(e);
            return false;
        }
    }

    core.record(MsgFmt(QStringLiteral("AppStart"), {core.displayVersion()}));
    if (hooks.scheduledCheck)
        hooks.scheduledCheck(core.settings().AutoCheck, core.settings().LastCheck);

    if (core.settings().UseEnd && !core.isCapturing()) {
        try {
            core.publishOfflinePicture();
        } catch (const std::exception& e) {
            hooks.report(e);
            return false;
        }
    }
    return true;
}

void StartUp::chooseDriver(Publisher& core, const std::function<int()>& pick)
{
    int n = core.driverIndex();
    if (core.driverDescriptions().size() == 1)
        n = 0;
    else if (pick)
        n = pick();
    core.chooseDriver(n < 0 ? core.driverIndex() : n);
}
