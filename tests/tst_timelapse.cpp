// The timelapse videos: ffmpeg's progress lines, the video made from an archive (read back with
// ffprobe and by its top-level boxes), a killed or cancelled ffmpeg, the daily rule on a moved
// clock, the command line of the real program, and /timelapse.mp4 with its byte ranges (curl).
#include "app/TimelapseJob.h"
#include "app/TimelapseMaker.h"
#include "app/TimelapseProgress.h"
#include "app/TimelapseUpload.h"
#include "imaging/JpegCodec.h"
#include "imaging/LocalArchive.h"
#include "imaging/TimelapseFolder.h"
#include "intl/Language.h"
#include "model/Settings.h"
#include "net/ByteRange.h"
#include "net/FtpSettings.h"
#include "net/FtpUpload.h"
#include "net/Web.h"

#include "DavTestServer.h"
#include "FtpTestServer.h"
#include "S3TestServer.h"
#include "SftpTestServer.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <mutex>

namespace {
// The timeout is one minute per wait, multiplied by PIXAMOOR_TEST_SLOWDOWN. Every process wait,
// signal wait and QTRY loop below uses it.
constexpr int kTimeout = 60000 * PIXAMOOR_TEST_SLOWDOWN;
// This is the one day every test builds its archive and videos for. Expected texts and names such
// as "2026-12-16.mp4" and "tl/2026/12-16.mp4" are derived from it.
const QDate kDay(2026, 12, 16);

// count pictures of day, one a minute from 08:00, each with its clock drawn in, as the archive
// names them.
QStringList writeArchive(const QString& folder, const QDate& day, int count, QSize size = {320, 240})
{
    // The folder ends with a slash, because each path is formed as folder plus
    // LocalArchive::fileName(when) without adding a separator.
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Picture i is taken i minutes after 08:00, so a count of 36 spans 08:00 to 08:35, all on
        // the same day.
        const QDateTime when(day, QTime(8, 0).addSecs(60 * i));
        QImage image(size, QImage::Format_RGB32);
        // The hue steps by 7 degrees per picture, wrapping at 360. Neighbouring frames therefore
        // differ in colour as well as in the drawn time.
        image.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
        QPainter p(&image);
        p.setPen(Qt::white);
        QFont font = p.font();
        // The text height is a sixth of the picture height: 40 px for the default 320x240 and 120
        // px for 1280x720.
        font.setPixelSize(size.height() / 6);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, when.toString(QStringLiteral("HH:mm:ss")));
        p.end();
        const QString path = folder + LocalArchive::fileName(when);
        // Quality is fixed at 80. Only the file name and pixel size matter to the tests, not the
        // exact bytes.
        JpegCodec::writeFile(path, JpegCodec::encode(image, 80));
        paths << path;
    }
    return paths;
}

// This runs ffprobe with -count_frames, so nb_read_frames holds the decoded frame count. A timeout
// or a non-zero exit gives an empty object, which makes the callers' comparisons fail instead of
// hang.
QJsonObject probe(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", file});
    if (!p.waitForFinished(kTimeout) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The types of the file's top-level boxes, in order.
QList<QByteArray> topBoxes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QList<QByteArray> boxes;
    qint64 at = 0;
    // Each box header holds a 32-bit big-endian size, including the header itself, followed by a
    // 4-byte type. The loop stops once fewer than 8 bytes are left for a header.
    while (at + 8 <= bytes.size()) {
        quint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        // A size of 1 means a 64-bit size follows the type. If those 8 bytes are missing, size
        // stays 1 and the check below ends the walk.
        if (size == 1 && at + 16 <= bytes.size())
            size = qFromBigEndian<quint64>(bytes.constData() + at + 8);
        else if (size == 0)
            size = quint64(bytes.size() - at);
        // Any size under 8 cannot cover its own header. Stopping here also prevents a zero step
        // that would loop forever.
        if (size < 8)
            break;
        boxes << type;
        at += qint64(size);
    }
    return boxes;
}

// This runs one job to its finished signal and returns the Outcome it carried. On timeout with no
// signal, a default-constructed Outcome is returned.
TimelapseJob::Outcome runJob(TimelapseJob& job)
{
    // The spy is attached before start() so that a finished emitted synchronously inside start is
    // still recorded.
    QSignalSpy finished(&job, &TimelapseJob::finished);
    job.start();
    // wait() returns false when the signal had already arrived before it was called. The spy's
    // contents decide whether that case is a real timeout.
    if (!finished.wait(kTimeout) && finished.isEmpty())
        return {};
    return finished.first().first().value<TimelapseJob::Outcome>();
}
} // namespace

// QtTest runs the private slots in their declared order. Each slot named with _data supplies the
// rows for the slot of the same name without the suffix.
class TestTimelapse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void progressLines_data();
    void progressLines();
    void listQuotesNames();
    void videoFromArchive_data();
    void videoFromArchive();
    void stoppedMidway_data();
    void stoppedMidway();
    void tooFewPictures();
    void dailyRule();
    void dailyVideoUploaded_data();
    void dailyVideoUploaded();
    void commandLine_data();
    void commandLine();
    void byteRanges_data();
    void byteRanges();
    void servedWithRanges_data();
    void servedWithRanges();
    void servedWithoutVideo();
    void playedByBrowser();
};

void TestTimelapse::initTestCase()
{
    // Registering the type lets QSignalSpy keep Outcome arguments in a QVariant and read them back
    // with value<Outcome>().
    qRegisterMetaType<TimelapseJob::Outcome>();
    // Without both tools every video test would fail in a confusing way, so the whole case fails
    // here first with one clear message.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QFAIL("ffmpeg and ffprobe are needed (scripts/install-deps installs them)");
    // The English table is loaded because message texts are compared word for word, for example
    // the too-few-pictures line in tooFewPictures.
    LoadLanguageTable(QStringLiteral("US"));
}

void TestTimelapse::progressLines_data()
{
    // The chunks are fed in order, as if read piece by piece from ffmpeg's progress output. The
    // remaining columns are the state expected after the last chunk.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("outTimeUs");
    QTest::addColumn<bool>("ended");
    // The percent is taken against a total of 200 frames: 50 frames give 25, 120 give 60, and 10
    // give 5. A value of -1 means nothing usable was read.
    QTest::addColumn<int>("percentOf200");

    using Chunks = QList<QByteArray>;
    QTest::newRow("one block") << Chunks{"frame=50\nfps=0.00\nout_time_us=2000000\nprogress=continue\n"}
                               << qint64(50) << qint64(2000000) << false << 25;
    // Keys, values and line ends are split across chunks, so the parser must buffer partial lines.
    // The final "pro" has no newline yet and must not count as progress=end.
    QTest::newRow("cut anywhere") << Chunks{"fra", "me=1", "20\nout_ti", "me_us=4800", "000\npro"}
                                  << qint64(120) << qint64(4800000) << false << 60;
    QTest::newRow("CR LF lines") << Chunks{"frame=10\r\nout_time_us=400000\r\n"} << qint64(10)
                                 << qint64(400000) << false << 5;
    // Only progress=end gives 100. outTimeUs stays at -1 because no out_time_us line was seen.
    QTest::newRow("the end") << Chunks{"frame=200\nprogress=end\n"} << qint64(200) << qint64(-1) << true
                             << 100;
    // Even with frame equal to the total, the percent is held at 99 until the end marker arrives.
    QTest::newRow("all frames before the end stay under 100")
        << Chunks{"frame=200\nprogress=continue\n"} << qint64(200) << qint64(-1) << false << 99;
    // Every line here is rejected except the last: N/A, non-numbers, an empty key, a bare key,
    // binary bytes and a negative count. So frame=30 wins and gives 15 percent.
    QTest::newRow("N/A and garbage skipped")
        << Chunks{"out_time_us=N/A\nframe=abc\n=12\nframe\n\x01\x02garbage\nframe=-5\nframe=30\n"}
        << qint64(30) << qint64(-1) << false << 15;
    // "frame=40" has no newline, so it is not parsed yet and the earlier 30 still stands.
    QTest::newRow("a line not ended yet waits")
        << Chunks{"frame=30\nframe=40"} << qint64(30) << qint64(-1) << false << 15;
    // The 5000 x's start a line with no end. The following "frame=60" joins that same line, so it
    // is thrown away together with it.
    QTest::newRow("an endless line is dropped to its end")
        << Chunks{"frame=30\n", QByteArray(5000, 'x'), "frame=60\n"} << qint64(30) << qint64(-1) << false
        << 15;
    // A newline ends the overlong line first, so the next line is parsed normally: 70 of 200 gives
    // 35.
    QTest::newRow("the line after an endless one counts")
        << Chunks{"frame=30\n", QByteArray(5000, 'x'), "\nframe=70\n"} << qint64(70) << qint64(-1) << false
        << 35;
    QTest::newRow("nothing known") << Chunks{"bitrate=N/A\nspeed=0x\n"} << qint64(-1) << qint64(-1) << false
                                   << -1;
    // Blanks around the number are trimmed, so the value "  80 " reads as 80, which is 40 percent.
    QTest::newRow("spaces around the value")
        << Chunks{"frame=  80 \n"} << qint64(80) << qint64(-1) << false << 40;
}

void TestTimelapse::progressLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(qint64, frames);
    QFETCH(qint64, outTimeUs);
    QFETCH(bool, ended);
    QFETCH(int, percentOf200);
    // The progress object is fresh for each row, so no state carries over from one row to the
    // next.
    TimelapseProgress progress;
    for (const QByteArray& chunk : chunks)
        progress.feed(chunk);
    QCOMPARE(progress.frames(), frames);
    QCOMPARE(progress.outTimeUs(), outTimeUs);
    QCOMPARE(progress.ended(), ended);
    QCOMPARE(progress.percent(200, 0), percentOf200);
}

void TestTimelapse::listQuotesNames()
{
    // A name with a quote, a space and a backslash still reaches ffmpeg as it is.
    QTemporaryDir dir;
    // The folder name contains a single quote, a space and a backslash. The job's concat list must
    // quote all three correctly for ffmpeg to find the three pictures.
    const QString folder = dir.filePath(QStringLiteral("it's a \\ folder/"));
    const QStringList pictures = writeArchive(folder, kDay, 3);
    // Inside single quotes, a quote is written as '\'' (close the quote, escaped quote, reopen),
    // so /a/it's.jpg appears as shown after the ffconcat header line.
    QCOMPARE(TimelapseJob::listText({QStringLiteral("/a/it's.jpg")}),
             QByteArray("ffconcat version 1.0\nfile '/a/it'\\''s.jpg'\n"));
    TimelapseJob::Options o;
    o.day = kDay;
    o.pictures = pictures;
    o.output = dir.filePath(QStringLiteral("out.mp4"));
    TimelapseJob job(o);
    const TimelapseJob::Outcome outcome = runJob(job);
    QVERIFY2(outcome.ok, qPrintable(outcome.text()));
    QCOMPARE(outcome.frames, 3);
}

void TestTimelapse::videoFromArchive_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("the pictures' size") << 0 << 25 << QSize(320, 240);
    QTest::newRow("scaled, ratio kept") << 160 << 10 << QSize(160, 120);
    // Width 101 becomes 100, and the expected height of 76 is even too, as required by the yuv420p
    // format checked below.
    QTest::newRow("an odd width made even") << 101 << 30 << QSize(100, 76);
}

void TestTimelapse::videoFromArchive()
{
    QFETCH(int, width);
    QFETCH(int, fps);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("archive/"));
    writeArchive(archive, kDay, 36);
    // The next day's three pictures share the folder, so dayPictures must select by date from the
    // names.
    writeArchive(archive, kDay.addDays(1), 3); // the next day's stay out
    // A copy of a kDay picture under a name that is not in the archive form must also be skipped,
    // as the count of 36 below confirms.
    QFile::copy(archive + LocalArchive::fileName(QDateTime(kDay, QTime(8, 0))),
                archive + QStringLiteral("other.jpg"));

    TimelapseJob::Options o;
    o.day = kDay;
    o.pictures = TimelapseFolder::dayPictures(archive, kDay);
    QCOMPARE(o.pictures.size(), 36);
    // Archive names sort in time order, so a sorted list means the video's frames run in order.
    QVERIFY(std::is_sorted(o.pictures.cbegin(), o.pictures.cend()));
    // The videos/ folder does not exist yet. The job has to create it for the output.
    o.output = dir.filePath(QStringLiteral("videos/")) + TimelapseFolder::videoName(kDay);
    o.fps = fps;
    o.width = width;
    TimelapseJob job(o);
    QSignalSpy progressed(&job, &TimelapseJob::progressed);
    const TimelapseJob::Outcome outcome = runJob(job);
    QVERIFY2(outcome.ok, qPrintable(outcome.text()));
    QCOMPARE(outcome.frames, 36);
    // The reported byte count must equal the size of the finished file on disk.
    QCOMPARE(outcome.bytes, QFileInfo(o.output).size());
    QVERIFY(!progressed.isEmpty());
    // The last progress step reported must be 100.
    QCOMPARE(progressed.last().first().toInt(), 100);
    QVERIFY(outcome.text().contains(QStringLiteral("2026-12-16")));
    QVERIFY(outcome.text().contains(QStringLiteral("36 frames")));
    // The temporary name used while ffmpeg writes must be gone once the job succeeds.
    QVERIFY(!QFileInfo::exists(TimelapseJob::temporaryName(o.output)));

    const QJsonObject info = probe(o.output);
    const QJsonArray streams = info.value(QStringLiteral("streams")).toArray();
    QCOMPARE(streams.size(), 1);
    const QJsonObject video = streams.first().toObject();
    QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
    QCOMPARE(video.value(QStringLiteral("nb_read_frames")).toString(), QStringLiteral("36"));
    QCOMPARE(
        QSize(video.value(QStringLiteral("width")).toInt(), video.value(QStringLiteral("height")).toInt()),
        expected);
    const double duration = info.value(QStringLiteral("format"))
                                .toObject()
                                .value(QStringLiteral("duration"))
                                .toString()
                                .toDouble();
    // The duration must be within half a frame of 36/fps. At 25 fps that is 1.44 s plus or minus
    // 0.02 s; at 10 fps it is 3.6 s plus or minus 0.05 s.
    QVERIFY2(qAbs(duration - 36.0 / fps) < 0.5 / fps, qPrintable(QString::number(duration)));

    // Playable while it downloads: the index comes before the data.
    const QList<QByteArray> boxes = topBoxes(o.output);
    // indexOf returns -1 when a box is missing, so both boxes must exist and moov must come first.
    QVERIFY2(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"),
             boxes.join(' ').constData());
}

void TestTimelapse::stoppedMidway_data()
{
    QTest::addColumn<bool>("killed"); // else cancelled, as when the program stops
    QTest::newRow("ffmpeg killed") << true;
    QTest::newRow("cancelled") << false;
}

void TestTimelapse::stoppedMidway()
{
    QFETCH(bool, killed);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("archive/"));
    // Big enough that ffmpeg is still at work when the first progress comes.
    writeArchive(archive, kDay, 150, QSize(1280, 720));
    const QString output = dir.filePath(TimelapseFolder::videoName(kDay));
    // The output already holds other content. A stopped job must leave this file exactly as it
    // was.
    const QByteArray previous = "the previous good video";
    {
        QFile f(output);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(previous);
    }
    // ffmpeg through a script that tells its process id.
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString wrapper = dir.filePath(QStringLiteral("ffmpeg-wrapper"));
    {
        QFile f(wrapper);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes its own process id, then replaces itself with ffmpeg through exec. The
        // id in the file is therefore ffmpeg's own, and killing it reaches ffmpeg directly.
        f.write("#!/bin/sh\necho $$ > '" + pidFile.toLocal8Bit() + "'\nexec ffmpeg \"$@\"\n");
        // Without the owner execute bit the job could not start the script as its program.
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    TimelapseJob::Options o;
    o.day = kDay;
    o.pictures = TimelapseFolder::dayPictures(archive, kDay);
    o.output = output;
    o.program = wrapper;
    TimelapseJob job(o);
    QSignalSpy progressed(&job, &TimelapseJob::progressed);
    QSignalSpy finished(&job, &TimelapseJob::finished);
    job.start();
    // The wait ends on the first progress or on an early finish. The next line rejects the early
    // finish, which would leave nothing to stop.
    QTRY_VERIFY_WITH_TIMEOUT(!progressed.isEmpty() || !finished.isEmpty(), kTimeout);
    QVERIFY2(finished.isEmpty(), "ffmpeg was done before it could be stopped");
    // While ffmpeg is running, it writes to the temporary name, not to the output itself.
    QVERIFY(QFileInfo::exists(TimelapseJob::temporaryName(output)));
    if (killed) {
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);
        // SIGKILL cannot be caught, so ffmpeg exits without cleaning up. Removing the temporary
        // file is left to the job.
        QCOMPARE(::kill(pid, SIGKILL), 0);
    } else {
        // This is the path used when the program stops. The outcome below must then be marked
        // cancelled instead of failed.
        job.cancel();
    }
    // finished may already hold the signal, in which case wait() returns false even though nothing
    // is missing.
    QVERIFY(finished.wait(kTimeout) || !finished.isEmpty());
    const auto outcome = finished.first().first().value<TimelapseJob::Outcome>();
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.cancelled, !killed);
    // A killed ffmpeg is reported as TimelapseFailed, and a cancel as TimelapseCancelled.
    QCOMPARE(outcome.key, killed ? QStringLiteral("TimelapseFailed") : QStringLiteral("TimelapseCancelled"));
    // In both cases the partial file is removed and the earlier good video is kept.
    QVERIFY(!QFileInfo::exists(TimelapseJob::temporaryName(output)));
    QFile f(output);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), previous);
}

void TestTimelapse::tooFewPictures()
{
    QTemporaryDir dir;
    TimelapseJob::Options o;
    o.day = kDay;
    // A single picture is below the minimum, so the job ends with a failure and ffmpeg never
    // produces the output.
    o.pictures = writeArchive(dir.filePath(QStringLiteral("a/")), kDay, 1);
    o.output = dir.filePath(QStringLiteral("v.mp4"));
    TimelapseJob job(o);
    const TimelapseJob::Outcome outcome = runJob(job);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.key, QStringLiteral("TimelapseTooFew"));
    // The number in parentheses is how many pictures were found.
    QCOMPARE(outcome.text(),
             QStringLiteral("Timelapse of 2026-12-16: too few pictures in the local archive (1)"));
    QVERIFY(!QFileInfo::exists(o.output));
}

void TestTimelapse::dailyRule()
{
    QTemporaryDir dir;
    Settings s = Settings::defaults();
    // ArchiveFolder ends with a slash but TimelapseFolder does not. folder(s) must add the
    // separator, as the next comparison shows.
    s.ArchiveFolder = dir.filePath(QStringLiteral("archive/"));
    s.TimelapseFolder = dir.filePath(QStringLiteral("videos"));
    s.TimelapseActif = true;
    s.TimelapseAt = QStringLiteral("01:30");
    // Keep is 7 days. The run below deletes only dated videos older than that, and only names in
    // the date form.
    s.TimelapseKeep = 7;
    s.TimelapseUpload = true;
    s.FtpTimelapsePath = QStringLiteral("tl/{yyyy}/{MM}-{dd}.mp4");
    writeArchive(s.ArchiveFolder, kDay, 5);
    const QString videos = TimelapseFolder::folder(s);
    QCOMPARE(videos, dir.filePath(QStringLiteral("videos/")));
    QDir().mkpath(videos);
    // Two dated videos and one undated one. When the run happens, one dated video is past Keep,
    // one is within it, and the undated one must be left alone.
    for (const char* name : {"2026-12-01.mp4", "2026-12-12.mp4", "holiday.mp4"}) {
        QFile f(videos + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // The clock is held through a shared pointer. The maker's lambda copies the pointer, so
    // setting *now later moves the maker's clock as well.
    auto now = std::make_shared<QDateTime>(QDateTime(kDay.addDays(1), QTime(1, 29, 59)));
    QStringList entries;
    QList<QPair<QString, QString>> uploads;
    // The maker reads time, settings and its log sink only through these three callbacks. That
    // lets the test drive all of them.
    TimelapseMaker maker([now] { return *now; }, [&s]() -> const Settings& { return s; },
                         [&entries](const QString& e) { entries << e; });
    maker.setUploader([&uploads](const QString& local, const QString& remote) {
        uploads.append({local, remote});
    });
    // The spy records every progress value the maker reports, from the start of the first run.
    QSignalSpy progress(&maker, &TimelapseMaker::progressChanged);
    // One second before At, a check starts nothing.
    maker.checkSchedule();
    QVERIFY(!maker.isBusy()); // before At

    // The clock moves past At: the timer starts the day before's video, once.
    maker.setTickMs(20);
    *now = QDateTime(kDay.addDays(1), QTime(1, 30));
    QTRY_VERIFY_WITH_TIMEOUT(!entries.isEmpty(), kTimeout);
    // Exactly one entry appears, so the timer started the previous day's video only once even
    // though it kept ticking.
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries.first().contains(QStringLiteral("5 frames")), qPrintable(entries.first()));
    QVERIFY(QFileInfo(videos + QStringLiteral("2026-12-16.mp4")).size() > 0);
    // The remote name comes from FtpTimelapsePath with {yyyy}, {MM} and {dd} filled from the
    // video's day.
    QCOMPARE(uploads, (QList<QPair<QString, QString>>{
                          {videos + QStringLiteral("2026-12-16.mp4"), QStringLiteral("tl/2026/12-16.mp4")}}));
    // Once the run is over, the last value reported is -1.
    QCOMPARE(progress.last().first().toInt(), -1);
    // Past Keep, only videos of the name form go.
    QVERIFY(!QFileInfo::exists(videos + QStringLiteral("2026-12-01.mp4")));
    QVERIFY(QFileInfo::exists(videos + QStringLiteral("2026-12-12.mp4")));
    QVERIFY(QFileInfo::exists(videos + QStringLiteral("holiday.mp4")));
    // After that day's run, another check at the same time must not start a second one.
    maker.checkSchedule();
    QVERIFY(!maker.isBusy());

    // The next day has no pictures: one entry says so; switched off, nothing more happens.
    *now = QDateTime(kDay.addDays(2), QTime(2, 0));
    QTRY_COMPARE_WITH_TIMEOUT(entries.size(), 2, kTimeout);
    QCOMPARE(entries.last(),
             QStringLiteral("Timelapse of 2026-12-17: too few pictures in the local archive (0)"));
    QVERIFY(!QFileInfo::exists(videos + QStringLiteral("2026-12-17.mp4")));
    QCOMPARE(uploads.size(), 1);
    s.TimelapseActif = false;
    *now = QDateTime(kDay.addDays(3), QTime(2, 0));
    maker.checkSchedule();
    QVERIFY(!maker.isBusy());
}

void TestTimelapse::dailyVideoUploaded_data()
{
    QTest::addColumn<QString>("protocol");
    // An empty pattern leaves the default FtpTimelapsePath in place. The FTP row shows it produces
    // timelapse/ followed by the dated name.
    QTest::addColumn<QString>("pattern"); // empty: the default
    QTest::addColumn<QString>("remote");
    QTest::newRow("FTP, the default name") << "FTP"
                                           << ""
                                           << "timelapse/2026-12-16.mp4";
    QTest::newRow("SFTP, a folder a year") << "SFTP"
                                           << "tl/{yyyy}/{MM}-{dd}.mp4"
                                           << "tl/2026/12-16.mp4";
    QTest::newRow("S3, a folder a year") << "S3"
                                         << "tl/{yyyy}/{MM}-{dd}.mp4"
                                         << "tl/2026/12-16.mp4";
    QTest::newRow("WebDAV, a folder a year") << "WebDAV"
                                             << "tl/{yyyy}/{MM}-{dd}.mp4"
                                             << "tl/2026/12-16.mp4";
}

// The daily video goes up under its dated name, from the made file: the server holds the very
// bytes made here, in folders the server did not have, and no temporary file; servers that keep a
// media type are told it is a video.
void TestTimelapse::dailyVideoUploaded()
{
    QFETCH(QString, protocol);
    QFETCH(QString, pattern);
    QFETCH(QString, remote);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    // The default account of the FTP test server. Its user and password also fill the settings for
    // SFTP, which then runs with them.
    const FtpServerOptions account;
    FtpTestServer ftp;
    SftpTestServer sftp;
    S3TestServer s3;
    DavTestServer dav;
    Settings s = Settings::defaults();
    s.FtpHost = QStringLiteral("127.0.0.1");
    s.FtpUser = account.user;
    s.FtpPass = account.password;
    // By default the file lands at the server root plus the remote path. SFTP and WebDAV change
    // this below.
    QString stored = root + u'/' + remote;
    // known_hosts is the test's own.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.filePath(QStringLiteral("user")).toUtf8());
    const auto restoreHome = qScopeGuard([home] { qputenv("HOME", home); });
    if (protocol == QLatin1String("SFTP")) {
        QVERIFY(sftp.start(root, dir.filePath(QStringLiteral("sftp.log"))));
        FtpUpload::trustHostKey(sftp.knownHostsLine());
        s.FtpPort = sftp.port();
        // The SFTP server stores files below home/camera in its root, so the remote path is
        // relative to that folder.
        stored = root + QStringLiteral("/home/camera/") + remote;
        QDir().mkpath(root + QStringLiteral("/home/camera"));
    } else if (protocol == QLatin1String("S3")) {
        const S3TestServer::Options keys;
        QVERIFY(s3.start(keys));
        s.FtpEndpoint = s3.endpoint();
        s.FtpRegion = keys.region;
        s.FtpBucket = QStringLiteral("pictures");
        s.FtpUser = keys.access;
        s.FtpPass = keys.secret;
    } else if (protocol == QLatin1String("WebDAV")) {
        const DavTestServer::Options login;
        QVERIFY(dav.start(dir.filePath(QStringLiteral("dav")), login));
        s.FtpHost = dav.url();
        s.FtpUser = login.user;
        s.FtpPass = login.password;
        // WebDAV files live below the server's own root, not below root.
        stored = dav.root() + u'/' + remote;
    } else {
        QVERIFY(ftp.start(root, dir.filePath(QStringLiteral("ftp.log")), account));
        s.FtpPort = ftp.port();
    }
    s.FtpProtocol = protocol;
    s.ArchiveFolder = dir.filePath(QStringLiteral("archive/"));
    s.TimelapseFolder = dir.filePath(QStringLiteral("videos"));
    s.TimelapseActif = true;
    s.TimelapseUpload = true;
    s.FtpPassive = true;
    if (!pattern.isEmpty())
        s.FtpTimelapsePath = pattern;
    // Twelve 640x360 pictures, all on kDay. At 03:00 the next day, a single check is enough to
    // make and upload that day's video.
    writeArchive(s.ArchiveFolder, kDay, 12, {640, 360});

    const QDateTime now(kDay.addDays(1), QTime(3, 0));
    QStringList entries;
    TimelapseUpload upload;
    QSignalSpy uploaded(&upload, &TimelapseUpload::finished);
    TimelapseMaker maker([now] { return now; }, [&s]() -> const Settings& { return s; },
                         [&entries](const QString& e) { entries << e; });
    maker.setUploader([&upload, &s](const QString& local, const QString& name) {
        upload.send(FtpSettings::from(s), local, name);
    });
    // One explicit check starts the run, because no tick interval is set here.
    maker.checkSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(!entries.isEmpty(), kTimeout);
    QVERIFY2(entries.first().contains(QStringLiteral("12 frames")), qPrintable(entries.first()));
    // It may be over already: the upload is quick beside the video.
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.count(), 1, kTimeout);

    const QString video = TimelapseFolder::folder(s) + QStringLiteral("2026-12-16.mp4");
    // The finished text of the upload names both the local file and the remote path, in the
    // TimelapseUploaded message form.
    QCOMPARE(uploaded.first().first().toString(),
             MsgFmt(QStringLiteral("TimelapseUploaded"), {video, remote}));
    QFile made(video);
    QVERIFY(made.open(QIODevice::ReadOnly));
    const QByteArray bytes = made.readAll();
    QVERIFY(bytes.size() > 1000);
    // S3 keeps the object and its headers rather than a file, so the bytes and the content type
    // are read back through the test server.
    if (protocol == QLatin1String("S3")) {
        const S3TestServer::Object object = s3.read(QStringLiteral("pictures"), remote);
        QCOMPARE(object.status, 200);
        QCOMPARE(object.body, bytes);
        QCOMPARE(object.headers.value("content-type"), QByteArray("video/mp4"));
        return;
    }
    QFile received(stored);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), bytes);
    // The remote folder must hold only the video, with no temporary or hidden file left beside it.
    QCOMPARE(QDir(QFileInfo(stored).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(stored).fileName()});
    if (protocol == QLatin1String("WebDAV")) {
        // Only PUT requests are checked. Every one of them must have declared video/mp4.
        const QStringList puts = dav.contentTypes().filter(QRegularExpression(QStringLiteral("^PUT ")));
        QVERIFY(!puts.isEmpty());
        QCOMPARE(puts.filter(QStringLiteral(" video/mp4")), puts);
    }
}

void TestTimelapse::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withFfmpeg");
    QTest::addColumn<int>("exitCode");
    // The made path is checked for both existence and frame count. When empty, neither output
    // folder may contain any file.
    QTest::addColumn<QString>("made");      // relative to the home folder; empty: none anywhere
    QTest::addColumn<QString>("errorPart"); // in standard error
    QTest::newRow("into OUT") << QStringList{"--timelapse", "2026-12-16", "out/day.mp4"} << true << 0
                              << "out/day.mp4"
                              << "100";
    QTest::newRow("into the folder") << QStringList{"--timelapse", "2026-12-16"} << true << 0
                                     << "Timelapse/2026-12-16.mp4"
                                     << "2026-12-16";
    QTest::newRow("a day without pictures")
        << QStringList{"--timelapse", "2026-12-15", "out/day.mp4"} << true << 1 << ""
        << "(0)";
    QTest::newRow("no ffmpeg") << QStringList{"--timelapse", "2026-12-16", "out/day.mp4"} << false << 1 << ""
                               << "ffmpeg";
    // An impossible date must be reported back with the text as typed.
    QTest::newRow("not a day") << QStringList{"--timelapse", "2026-13-45"} << true << 1 << ""
                               << "2026-13-45";
    QTest::newRow("no day") << QStringList{"--timelapse"} << true << 1 << ""
                            << "AAAA-MM-JJ";
}

void TestTimelapse::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withFfmpeg);
    QFETCH(int, exitCode);
    QFETCH(QString, made);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home/"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    const QString archive = dir.filePath(QStringLiteral("archive/"));
    writeArchive(archive, kDay, 12);
    {
        QFile ini(home + QStringLiteral("pixamoor.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The ini uses CRLF line ends. It sets only the archive folder and 12 fps, so all other
        // settings take their defaults.
        ini.write("[Setup]\r\nArchiveFolder=" + archive.toLocal8Bit() + "\r\n[Timelapse]\r\nFps=12\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PIXAMOOR_HOME and the working directory both point to the temporary home, so the child never
    // touches the real user's files.
    env.insert(QStringLiteral("PIXAMOOR_HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Without DISPLAY or WAYLAND_DISPLAY, the command line must work with no graphical session.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The child runs under a French locale. Each row's errorPart is matched against what it prints
    // under that locale.
    env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    if (!withFfmpeg)
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("nothing-here")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(QStringLiteral(PIXAMOOR_EXECUTABLE), arguments);
    QVERIFY(p.waitForFinished(kTimeout));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // NormalExit rules out a crash. The exit code itself is compared next, with the error output
    // shown on mismatch.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    QVERIFY2(err.contains(errorPart), qPrintable(err));
    // All the program's messages go to standard error, and nothing goes to standard output.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    if (!made.isEmpty()) {
        const QJsonObject info = probe(home + made);
        QCOMPARE(info.value(QStringLiteral("streams"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("nb_read_frames")),
                 QJsonValue(QStringLiteral("12")));
    }
    // Nothing else left: no partial video, no other file; and no instance lock was taken.
    QStringList files;
    // Only the two folders an output can go to are listed. A file left there other than made, such
    // as a partial video, fails the comparison.
    for (const QString& folder : {home + QStringLiteral("out/"), home + QStringLiteral("Timelapse/")}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            files << QDir(home).relativeFilePath(folder + name);
    }
    QCOMPARE(files, made.isEmpty() ? QStringList() : QStringList{made});
    // The runtime folder must stay empty, so the command line took no instance lock there.
    QVERIFY(QDir(runtime).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestTimelapse::byteRanges_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    // The kinds are stored as ints so they fit a plain test column.
    const int whole = int(ByteRange::Kind::Whole);
    const int partial = int(ByteRange::Kind::Partial);
    const int none = int(ByteRange::Kind::Unsatisfiable);
    // A file of 1000 bytes.
    QTest::newRow("none") << QByteArray() << whole << qint64(0) << qint64(-1);
    QTest::newRow("a-b") << QByteArray("bytes=10-19") << partial << qint64(10) << qint64(19);
    // A last byte past the end is clamped to 999, the final byte of the 1000.
    QTest::newRow("b past the end") << QByteArray("bytes=990-5000") << partial << qint64(990) << qint64(999);
    QTest::newRow("a-") << QByteArray("bytes=900-") << partial << qint64(900) << qint64(999);
    // A suffix range of 100 means the last 100 bytes: 1000 - 100 = 900 through 999.
    QTest::newRow("-n") << QByteArray("bytes=-100") << partial << qint64(900) << qint64(999);
    // A suffix longer than the file covers the whole file, but it is still a Partial answer from 0
    // to 999.
    QTest::newRow("-n beyond the size") << QByteArray("bytes=-5000") << partial << qint64(0) << qint64(999);
    QTest::newRow("blanks, unit case") << QByteArray(" Bytes= 5 - 6 ") << partial << qint64(5) << qint64(6);
    // A start at or past the size cannot be served, so the kind is Unsatisfiable rather than
    // Whole.
    QTest::newRow("a at the end") << QByteArray("bytes=1000-") << none << qint64(0) << qint64(-1);
    // A start too large for 64 bits is treated as being past the end, not as a parse error.
    QTest::newRow("a huge") << QByteArray("bytes=99999999999999999999999-") << none << qint64(0)
                            << qint64(-1);
    // A suffix of zero bytes selects nothing, so it is Unsatisfiable.
    QTest::newRow("-0") << QByteArray("bytes=-0") << none << qint64(0) << qint64(-1);
    // Every malformed or unsupported form from here on is ignored and answered as Whole: reversed
    // bounds, several ranges, another unit, letters, a bare dash and a double minus.
    QTest::newRow("b before a") << QByteArray("bytes=20-10") << whole << qint64(0) << qint64(-1);
    QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-6") << whole << qint64(0) << qint64(-1);
    QTest::newRow("another unit") << QByteArray("items=0-1") << whole << qint64(0) << qint64(-1);
    QTest::newRow("letters") << QByteArray("bytes=a-b") << whole << qint64(0) << qint64(-1);
    QTest::newRow("a dash alone") << QByteArray("bytes=-") << whole << qint64(0) << qint64(-1);
    QTest::newRow("negative") << QByteArray("bytes=--5") << whole << qint64(0) << qint64(-1);
}

void TestTimelapse::byteRanges()
{
    QFETCH(QByteArray, header);
    QFETCH(int, kind);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    const ByteRange r =
        ByteRange::parse(std::string_view(header.constData(), std::size_t(header.size())), 1000);
    QCOMPARE(int(r.kind), kind);
    // first and last are only compared for Partial. For the other kinds their values are not part
    // of the contract.
    if (r.kind == ByteRange::Kind::Partial) {
        QCOMPARE(r.first, first);
        QCOMPARE(r.last, last);
    }
}

namespace {
struct Served
{
    // This stays 0 when curl times out or writes no header file.
    int status = 0;
    QMap<QByteArray, QByteArray> fields; // names in lower case
    QByteArray body;
};

// One request with curl: the status, the header fields and the body.
Served curl(const QStringList& options, const QString& url)
{
    QTemporaryDir dir;
    const QString headers = dir.filePath(QStringLiteral("h"));
    const QString body = dir.filePath(QStringLiteral("b"));
    QProcess p;
    p.start(QStringLiteral("curl"),
            QStringList{"-s", "--noproxy", "*", "-D", headers, "-o", body} + options << url);
    Served s;
    if (!p.waitForFinished(kTimeout))
        return s;
    QFile h(headers);
    if (!h.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> lines = h.readAll().split('\n');
    // The status is the second word of the first header line. For example, "HTTP/1.1 206 Partial
    // Content" gives 206.
    s.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            s.fields.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    QFile b(body);
    if (b.open(QIODevice::ReadOnly))
        s.body = b.readAll();
    return s;
}

struct WebFixture
{
    std::unique_ptr<Web> web;
    QString url;
    explicit WebFixture(const QString& folder)
    {
        // The server reads its settings through this lambda. Here it carries only the timelapse
        // folder and a version string.
        web = std::make_unique<Web>([folder] {
            PublishSnapshot s;
            s.timelapseFolder = folder;
            s.displayVersion = QStringLiteral("1.0");
            return s;
        });
        // The fixture asks for port 0 and reads the port actually bound through boundPort, so
        // parallel runs do not collide.
        web->setDefaultPort(0);
        web->start();
        url = QStringLiteral("http://127.0.0.1:%1/timelapse.mp4").arg(web->boundPort());
    }
};
} // namespace

void TestTimelapse::servedWithRanges_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first"); // of the part sent
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("contentRange");
    constexpr qint64 n = 600000; // over two of the pieces the server reads at a time
    QTest::newRow("whole") << QStringList() << 200 << qint64(0) << n << QByteArray();
    QTest::newRow("a-b") << QStringList{"-r", "1000-1999"} << 206 << qint64(1000) << qint64(1000)
                         << QByteArray("bytes 1000-1999/600000");
    QTest::newRow("a-") << QStringList{"-r", "100-"} << 206 << qint64(100) << n - 100
                        << QByteArray("bytes 100-599999/600000");
    QTest::newRow("-n") << QStringList{"-r", "-10"} << 206 << n - 10 << qint64(10)
                        << QByteArray("bytes 599990-599999/600000");
    QTest::newRow("past the end") << QStringList{"-r", "600000-"} << 416 << qint64(0) << qint64(0)
                                  << QByteArray("bytes */600000");
    // A Range header the parser rejects is treated as absent, and the whole file is sent with 200.
    QTest::newRow("malformed: ignored")
        << QStringList{"-H", "Range: bytes=x-y"} << 200 << qint64(0) << n << QByteArray();
    // For HEAD, curl receives no body, so the expected body length is 0. Content-Length must still
    // be that of a GET.
    QTest::newRow("HEAD") << QStringList{"-I"} << 200 << qint64(0) << qint64(0) << QByteArray();
    QTest::newRow("HEAD of a range") << QStringList{"-I", "-r", "0-9"} << 206 << qint64(0) << qint64(0)
                                     << QByteArray("bytes 0-9/600000");
}

void TestTimelapse::servedWithRanges()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);
    QFETCH(QByteArray, contentRange);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QByteArray video(600000, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so any mismatch in the body can be
    // reproduced.
    QRandomGenerator rng(7);
    for (char& c : video)
        c = char(rng.bounded(256));
    // Besides the large dated file, there is an earlier dated one and a name not in date form. The
    // body checks below show that the large file is the one served.
    for (const auto& [name, bytes] :
         {std::pair{"2026-12-16.mp4", video}, std::pair{"2026-12-15.mp4", QByteArray("old")},
          std::pair{"notes.mp4", QByteArray("not a day")}}) {
        QFile f(folder + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    WebFixture server(folder);
    QVERIFY(server.web->isActive());
    const Served s = curl(options, server.url);
    QCOMPARE(s.status, status);
    QCOMPARE(s.fields.value("content-range"), contentRange);
    // Every answer, including 416, asks to close the connection.
    QCOMPARE(s.fields.value("connection"), QByteArray("close"));
    if (status == 416) {
        QCOMPARE(s.fields.value("content-length"), QByteArray("0"));
        QVERIFY(s.body.isEmpty());
        return;
    }
    QCOMPARE(s.fields.value("content-type"), QByteArray("video/mp4"));
    QCOMPARE(s.fields.value("accept-ranges"), QByteArray("bytes"));
    const bool head = options.contains(QStringLiteral("-I"));
    // A HEAD of 0-9 announces 10 bytes, and a plain HEAD announces the full 600000.
    const qint64 told = head ? (status == 206 ? 10 : video.size()) : length;
    QCOMPARE(s.fields.value("content-length"), QByteArray::number(told));
    if (!head) {
        QCOMPARE(s.body, video.mid(first, length));
        return;
    }
    // curl stops at the header of a HEAD answer: on the socket, nothing may follow it.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.web->boundPort()));
    QVERIFY(socket.waitForConnected(kTimeout));
    socket.write("HEAD /timelapse.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                 (status == 206 ? QByteArray("Range: bytes=0-9\r\n") : QByteArray()) + "\r\n");
    QByteArray reply;
    // Reading continues until the server closes the connection, as its Connection: close promises.
    // The final readAll takes any bytes that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kTimeout))
        reply += socket.readAll();
    reply += socket.readAll();
    // The blank line that ends the header must be the only one, and nothing may follow it.
    QVERIFY2(reply.endsWith("\r\n\r\n") && reply.indexOf("\r\n\r\n") == reply.size() - 4, reply.constData());
    QVERIFY(reply.startsWith(status == 206 ? "HTTP/1.1 206 " : "HTTP/1.1 200 "));
}

void TestTimelapse::servedWithoutVideo()
{
    QTemporaryDir dir;
    QFile other(dir.filePath(QStringLiteral("holiday.mp4")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("not of the name form");
    other.close();
    WebFixture server(dir.path() + u'/');
    // With only a non-dated .mp4 present, both GET and HEAD give 404 with an empty length.
    for (const QStringList& options : {QStringList(), QStringList{"-I"}}) {
        const Served s = curl(options, server.url);
        QCOMPARE(s.status, 404);
        QCOMPARE(s.fields.value("content-length"), QByteArray("0"));
    }
    // The picture is still what other paths get.
    const Served picture = curl({}, server.url.chopped(QStringLiteral("timelapse.mp4").size()) + "x.mp4");
    QVERIFY(picture.status != 404);
}

void TestTimelapse::playedByBrowser()
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/install-deps installs it)");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("videos/"));
    TimelapseJob::Options o;
    o.day = kDay;
    // 50 pictures at 10 fps make a 5-second video, longer than the 4-second virtual time given to
    // the browser.
    o.pictures = writeArchive(dir.filePath(QStringLiteral("archive/")), kDay, 50);
    o.output = folder + TimelapseFolder::videoName(kDay);
    o.fps = 10; // 5 s
    TimelapseJob job(o);
    const TimelapseJob::Outcome made = runJob(job);
    QVERIFY2(made.ok, qPrintable(made.text()));
    WebFixture server(folder);

    QProcess browser;
    const QString page =
        QUrl::fromLocalFile(QStringLiteral(PIXAMOOR_TESTS_DIR "/timelapse_player.html")).toString() +
        QStringLiteral("?src=") + server.url;
    // Every name resolves to nothing: the browser reaches the loopback and no other address.
    browser.start(chromium,
                  {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-default-apps", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                   "--user-data-dir=" + dir.filePath(QStringLiteral("profile")),
                   "--autoplay-policy=no-user-gesture-required", "--virtual-time-budget=4000", "--dump-dom",
                   page});
    QVERIFY(browser.waitForFinished(kTimeout));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    static const QRegularExpression state(QStringLiteral("id=\"state\">time=([0-9.]+)<"));
    const QRegularExpressionMatch m = state.match(dom);
    QVERIFY2(m.hasMatch(), qPrintable(dom.right(300)));
    // A playback time above 1.0 s shows that the browser loaded and decoded the served video, not
    // only its header.
    QVERIFY2(m.captured(1).toDouble() > 1.0, qPrintable(m.captured(1)));
}

// PIXAMOOR_TEST_MAIN supplies main for this test class. The included moc file holds the
// meta-object code that the slots need.
PIXAMOOR_TEST_MAIN(TestTimelapse)
#include "tst_timelapse.moc"
