#include "app/gui/PixApplication.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "platform/CommandLine.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"

#include <QPointer>

#include <cstdio>

int main(int argc, char** argv)
{
    PixApplication::chooseHeadlessPlatform();
    PixApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Pixamoor"));
    app.setApplicationDisplayName(QStringLiteral("Pixamoor"));
    app.setQuitOnLastWindowClosed(false);

    SingleInstance instance(ProgramFolder::path());
    if (!instance.acquire()) {
        instance.activateRunning();
        return 0;
    }

    const CommandLine commandLine = CommandLine::parse(app.arguments());
    try {
        HistoryLog::instance().load();
    } catch (const PixError& e) {
        std::fprintf(stderr, "pixamoor: %s\n", e.text().toLocal8Bit().constData());
    }

    // A stop request that arrives while the window is being created waits in the signal pipe
    // and closes the window once the event loop runs.
    QPointer<QWidget> mainWindow;
    app.installSignalHandlers(&mainWindow);

    int result = 0;
    {
        TfrmPixamoor main(commandLine);
        mainWindow = &main;
        QObject::connect(&instance, &SingleInstance::activationRequested, &main,
                         &TfrmPixamoor::ActivateInstance);
        auto* log = new TfrmLog();
        main.attachLog(log);
        if (main.showAtStart())
            main.show();
        result = app.exec();
    }
    try {
        HistoryLog::instance().saveAtExit();
    } catch (const PixError& e) {
        std::fprintf(stderr, "pixamoor: %s\n", e.text().toLocal8Bit().constData());
    }
    return result;
}
