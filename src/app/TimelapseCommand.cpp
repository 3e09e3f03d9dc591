/*
 * Runs the timelapse command without the rest of the program: a core application, the settings
 * from the default file or else the defaults, the language, and then one TimelapseJob for the day
 * given. The job's signals print its progress and its outcome on standard error. Its finished
 * signal sets the exit code and quits the event loop, so run returns only once the job has ended.
 * Stop signals become a byte on a pipe that the loop watches, and that byte cancels the job.
 */
#include "app/TimelapseCommand.h"

#include "app/TimelapseJob.h"
#include "imaging/TimelapseFolder.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/SettingsFile.h"
#include "platform/PixError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {
// The pipe's write end [1] is used by the signal handler and its read end [0] by the loop's
// notifier. Both stay -1 when pipe2 fails, and the signals are then left as they were.
int g_stopPipe[2] = {-1, -1};

// It runs inside a signal handler, so it only calls write(). Because the pipe is non-blocking, a
// full pipe drops the byte instead of hanging the handler.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

void say(const QString& text)
{
    std::fprintf(stderr, "pixamoor: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

int TimelapseCommand::run(const CommandLine& commandLine, int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings = Settings::defaults();
    std::optional<PixError> loadError;
    try {
        SettingsFile::load(SettingsFile::defaultPath(), settings);
    } catch (const PixError& e) {
        loadError = e; // the defaults serve: the archive may still be where they say
    }
    try {
        ReloadLanguage({commandLine.fr, commandLine.us, settings.Langue});
    } catch (const PixError&) {
        // The message keys are still better than nothing.
    }
    // The load error is told only after the language is loaded, so its text is in the chosen
    // language.
    if (loadError)
        say(ErrorText(*loadError));

    // Only the yyyy-MM-dd form parses. Anything else ends the run with exit code 1 before any job
    // or file exists.
    const QDate day = QDate::fromString(commandLine.timelapseDay, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) {
        say(MsgFmt(QStringLiteral("TimelapseBadDay"), {commandLine.timelapseDay}));
        return 1;
    }
    TimelapseJob::Options options;
    options.day = day;
    options.pictures = TimelapseFolder::dayPictures(settings.ArchiveFolder, day);
    options.output = commandLine.timelapseOut.isEmpty()
                         ? TimelapseFolder::folder(settings) + TimelapseFolder::videoName(day)
                         : QFileInfo(commandLine.timelapseOut).absoluteFilePath();
    options.fps = settings.TimelapseFps;
    options.quality = settings.TimelapseQuality;
    options.width = settings.TimelapseWidth;

    TimelapseJob job(options);
    // It stays 1 unless finished reports ok, including when the loop quits some other way.
    int result = 1;
    QObject::connect(&job, &TimelapseJob::progressed, [day](int percent) {
        say(MsgFmt(QStringLiteral("TimelapseProgress"),
                   {day.toString(Qt::ISODate), QString::number(percent)}));
    });
    QObject::connect(&job, &TimelapseJob::finished, [&result](const TimelapseJob::Outcome& outcome) {
        say(outcome.text());
        result = outcome.ok ? 0 : 1;
        QCoreApplication::quit();
    });

    // A stop signal reaches the loop through a pipe: ffmpeg is stopped and its partial file removed.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &job, [&job] {
            char byte;
            // Reads every queued byte, so several signals that arrive before the loop wakes lead
            // to one cancel.
            while (::read(g_stopPipe[0], &byte, 1) > 0) {
            }
            job.cancel();
        });
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            std::signal(sig, onStopSignal);
    }
    job.start();
    // Returns after finished calls quit, which the job always emits, even for too few pictures or
    // a failed start.
    app.exec();
    return result;
}
