#include "app/CommandLineHelp.h"
#include "app/Publisher.h"
#include "app/StartUp.h"
#include "app/TimelapseCommand.h"
#include "app/gui/PixApplication.h"
#include "app/gui/StartedCore.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/gui/TfrmTexte.h"
#include "intl/Language.h"
#include "intl/gui/ErrorReport.h"
#include "platform/CommandLine.h"
#include "platform/FrameMemory.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"
#include "platform/gui/AppIcons.h"

#include "intl/ErrorTexts.h"

#include <cstdio>
#include <optional>

namespace {
// The language of the command line or of the user: the settings are not read for a start that
// cannot run.
QString blockedStartText(const CommandLine& commandLine, const QString& lockPath)
{
    LanguageChoice choice;
    choice.switchFR = commandLine.fr;
    choice.switchUS = commandLine.us;
    try {
        ReloadLanguage(choice);
    } catch (const PixError&) {
        // The message's key is still better than nothing.
    }
    return MsgFmt(QStringLiteral("InstanceBlocked"), {lockPath});
}

// Where nobody may see a box: in the interface's language, once its table is loaded.
void printError(const PixError& error)
{
    std::fprintf(stderr, "pixamoor: %s\n", ErrorText(error).toLocal8Bit().constData());
}
} // namespace

int main(int argc, char** argv)
{
    if (const CommandLine asked = CommandLine::parse(CommandLine::arguments(argc, argv));
        asked.request == CommandLine::Request::Timelapse)
        return TimelapseCommand::run(asked, argc, argv);
    else if (asked.request != CommandLine::Request::Start)
        return CommandLineHelp::answer(asked, QString::fromLocal8Bit(argv[0]));

    // A stop request that comes before its handler is in place waits for it.
    PixApplication::blockStopSignals();
    FrameMemory::keepForReuse();
    PixApplication::chooseHeadlessPlatform();
    PixApplication app(argc, argv);
    // No display name: the window manager would append it to every caption.
    app.setApplicationName(QStringLiteral("Pixamoor"));
    // The menu entry's name: desktops find the icon and group the windows through it.
    app.setDesktopFileName(QStringLiteral("pixamoor"));
    app.setWindowIcon(AppIcons::icon(AppIcons::kApplication));
    app.setQuitOnLastWindowClosed(false);
    // A stop request that arrives while the window is being created waits in the signal pipe
    // and closes the window once it exists.
    app.installSignalHandlers();

    const CommandLine commandLine = CommandLine::parse(app.arguments());
    SingleInstance instance(ProgramFolder::path());
    if (!instance.acquire()) {
        if (instance.activateRunning() != SingleInstance::Reply::None)
            return 0;
        // Neither ours nor a running Pixamoor's: someone else holds the lock.
        const QString text = blockedStartText(commandLine, instance.lockPath());
        std::fprintf(stderr, "pixamoor: %s\n", text.toLocal8Bit().constData());
        try {
            HistoryLog blockedHistory;
            blockedHistory.load();
            blockedHistory.historize(text);
        } catch (const PixError& e) {
            printError(e);
        }
        return 1;
    }

    HistoryLog history;
    std::optional<PixError> loadError; // told once the language is known
    try {
        history.load();
    } catch (const PixError& e) {
        loadError = e;
    }

    // PIXAMOOR_TRAY=0 or 1 says whether the desktop has a tray, for desktops that report it
    // wrongly and for tests; unset, the desktop is asked.
    Services services;
    if (const QByteArray tray = qgetenv("PIXAMOOR_TRAY"); tray == "0" || tray == "1")
        services.trayAvailable = [there = tray == "1"] { return there; };
    // Without a display nobody sees a window: the program publishes without one, unless its
    // windows' texts are asked for.
    const bool withWindow = !Services::systemHeadless() || commandLine.unlocalize;

    int result = 0;
    {
        StartedCore started(commandLine, history, services);
        Publisher& core = started.core();
        if (loadError)
            printError(*loadError);

        if (withWindow) {
            TfrmPixamoor main(commandLine, core, started.completed(), &started.update());
            started.attach(main);
            QObject::connect(&instance, &SingleInstance::activationRequested, &main,
                             &TfrmPixamoor::ActivateInstance);
            main.attachTexte(new TfrmTexte(core, &main));
            main.attachLog(new TfrmLog(history));
            main.showForStart();
            app.setMainWindow(&main);
            result = app.exec();
        } else {
            // What the first show does: without a saved camera, the only one there is.
            if (core.driverIndex() == -1) {
                try {
                    StartUp::chooseDriver(core, {});
                } catch (const std::exception& e) {
                    reportError(e);
                }
            }
            app.setStopAction([&core, stopped = false]() mutable {
                if (std::exchange(stopped, true))
                    return;
                core.stop();
                QCoreApplication::quit();
            });
            result = app.exec();
        }
    }
    try {
        history.saveAtExit();
    } catch (const PixError& e) {
        printError(e);
    }
    return result;
}
