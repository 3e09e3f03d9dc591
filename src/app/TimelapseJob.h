#pragma once

#include "app/TimelapseProgress.h"

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryFile;

// One video made by ffmpeg, a child process at low priority, from a list of pictures (one video
// frame each, in the list's order). The video is written under a temporary name beside the
// output and renamed over it only when ffmpeg ends well with a non-empty file: a failure, a
// cancel or the end of the program leaves the previous video as it was and no partial file.
class TimelapseJob : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QDate day; // named in the messages
        QStringList pictures;
        QString output;
        int fps = 25;
        int quality = 23; // x264's CRF
        int width = 0;    // 0: the pictures' own size
        QString program = QStringLiteral("ffmpeg");
    };
    // How it ended, with the history text's message key and arguments.
    struct Outcome
    {
        bool ok = false;
        bool cancelled = false;
        QString key;
        QStringList args;
        QString output;
        qint64 frames = 0;
        qint64 bytes = 0;
        qint64 elapsedMs = 0;
        // The text in the active language.
        QString text() const;
    };
    // Fewer pictures make no video.
    static constexpr int kFewestPictures = 2;

    explicit TimelapseJob(Options options, QObject* parent = nullptr);
    // A job still running is stopped and its temporary files removed.
    ~TimelapseJob() override;

    // Starts ffmpeg; finished comes later in every case, a failure to start included.
    void start();
    // Stops ffmpeg; finished then says cancelled.
    void cancel();
    bool isRunning() const { return m_running; }
    const Options& options() const { return m_options; }
    // The arguments given to the program (the list file and the temporary output named).
    static QStringList arguments(const Options& options, const QString& listFile, const QString& output);
    // The concat demuxer's list of those pictures, each name quoted.
    static QByteArray listText(const QStringList& pictures);
    static QString temporaryName(const QString& output);

signals:
    // 0 to 100, whenever it changes.
    void progressed(int percent);
    void finished(const TimelapseJob::Outcome& outcome);

private:
    void readProgress();
    void ended(int exitCode, QProcess::ExitStatus status);
    void failedToStart();
    void finish(Outcome outcome);
    void removeTemporary();

    Options m_options;
    QString m_temporary;
    std::unique_ptr<QTemporaryFile> m_list;
    QProcess* m_process = nullptr;
    TimelapseProgress m_progress;
    QElapsedTimer m_elapsed;
    QByteArray m_errors; // the end of what ffmpeg said on standard error
    int m_percent = -1;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_done = false;
};
