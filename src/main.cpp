#include "app/gui/PixApplication.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"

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

    int result = 0;
    {
        TfrmPixamoor main(commandLine);
        QObject::connect(&instance, &SingleInstance::activationRequested, &main, &TfrmPixamoor::ActivateInstance);
        auto* log = new TfrmLog();
        main.attachLog(log);
        app.installSignalHandlers(&main);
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
