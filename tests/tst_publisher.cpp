/*
 * Tests the publishing core with no window. Each case builds a Publisher over a temporary home
 * folder, a fixed clock and a test-pattern camera, then drives it through live switching, capture
 * cycles, settings changes, status lines and errors raised on other threads. init points the
 * program folder at a fresh QTemporaryDir and connects the error and status signals so that each
 * records the thread that received it. cleanup destroys the Publisher before that folder. Several
 * cases start a local FTP test server or a web listener on a free loopback port, then check what a
 * real client receives. Single-field settings changes go through the set helper, so each one
 * passes applySettings.
 */
#include "FreePort.h"
#include "FtpTestServer.h"
#include "PublisherParts.h"
#include "ScriptedV4l2.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "app/StartUp.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/V4l2Device.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// Fixed instant returned by the clock service, so every history line carries a known date-time
// that can be compared through RegionalFormat::dateTimeText(kNow).
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

// Selects which kind of throw fail makes inside a guarded call. Test data carries it as an int,
// which is cast back before use.
enum class Failure { None, PixErrorLines, StdException, Unknown };

// The whole answer to GET / on the loopback, once the server closes the connection.
QByteArray fetch(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // An unreachable port gives an empty answer, which the callers' startsWith checks then reject.
    if (!socket.waitForConnected(3000))
        return {};
    // A minimal HTTP/1.1 request. The loop below ends when the server closes the connection, not
    // by reading a Content-Length.
    socket.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray answer;
    // Reads while connected, until 3 s pass without data. The final readAll collects bytes that
    // arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// FTP publishing on, to live.jpg of the test server's account.
void uploadTo(Settings& s, const FtpTestServer& ftp, const FtpTestServer::Options& account)
{
    // The port is read from the running server, so call this only after ftp.start has succeeded.
    s.FtpActif = true;
    s.FtpHost = QStringLiteral("127.0.0.1");
    s.FtpPort = ftp.port();
    s.FtpUser = account.user;
    s.FtpPass = account.password;
    s.FtpPath = QStringLiteral("live.jpg");
}

// Lets the guard's handling of each exception kind be checked; None returns normally. The PixError
// text holds a CR LF, so the history entry shows how line breaks are folded, as "¶ " in the
// expected entry.
void fail(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return;
    case Failure::PixErrorLines:
        throw PixError(ErrorKey::Text, {QStringLiteral("Connexion refusée\r\nréessayez")});
    case Failure::StdException:
        throw std::runtime_error("plus de mémoire");
    case Failure::Unknown:
        // An int is not derived from std::exception, so only a catch-all handler can take it, and
        // the expected text is the generic unknown-error one.
        throw 42;
    }
}
} // namespace

// The program's state without a window: live capture, the capture cycle, the status lines, the
// settings' one write path, the snapshot the publishing threads read, and the guard of their
// entry points.
class TestPublisher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void switchLive_data();
    void switchLive();
    void liveFlagSignalsOnlyChanges();
    void cyclesAdvanceTheSnapshot();
    void statusLines();
    void applySettingsEmitsOncePerChange_data();
    void applySettingsEmitsOncePerChange();
    void snapshotIsNeverTorn();
    void guardTurnsThreadErrorsIntoHistoryAndSignal_data();
    void guardTurnsThreadErrorsIntoHistoryAndSignal();
    void cameraThreadErrorIsRecorded();
    void freqHeldInTheTimersRange_data();
    void freqHeldInTheTimersRange();
    void unusableValuesRecordedOnceEach();
    void chosenFrameSizeComesBackWithItsCamera();
    void publishesWithoutAWindow();
    void httpsFollowsItsSettings();
    void firstCycleUploadsNothingMissing();
    void startRecordsInTheChosenLanguage_data();
    void startRecordsInTheChosenLanguage();
    void busyPortKeepsTheWishAndRetries();
    void switchedOnOnABusyPortTakesTheWishBack();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // Copies the current settings, changes one member through the pointer-to-member and applies
    // the whole copy. This way every test change passes through applySettings, its change signal
    // and the snapshot update. For example, set(&Settings::FtpActif, false) leaves every other
    // field as it was.
    template <class T, class V> void set(T Settings::*field, const V& value)
    {
        Settings s = m_pub->settings();
        s.*field = value;
        m_pub->applySettings(s);
    }

    // Home folder of the program under test. cleanup resets it after m_pub, so the Publisher is
    // gone before its files are removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Publisher> m_pub;
    // Thread on which the last error signal ran, written by the direct connection made in init. It
    // is null until an error arrives.
    QThread* m_errorThread = nullptr;
    // Threads on which each statusChanged was handled, in arrival order.
    QList<QThread*> m_statusThreads;
};

void TestPublisher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The environment variable is set before ProgramFolder::reset and before the log path, so this
    // test's folder is the one the Publisher uses.
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));

    Services services;
    // Fixed clock: every time-stamped entry uses kNow.
    services.clock = [] { return kNow; };
    // One driver, the test pattern at 320 x 240. connectDriver(0) below opens it, and the capture
    // files then decode to that size.
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    m_pub = std::make_unique<Publisher>(m_history, services);
    // Folders first, then driver 0, then FTP and web switched off, so a test publishes only when
    // it turns publishing on itself.
    m_pub->createFolders();
    m_pub->connectDriver(0);
    set(&Settings::FtpActif, false);
    set(&Settings::WebActif, false);
    // Cleared for each test, so recorded threads never carry over from an earlier one.
    m_errorThread = nullptr;
    m_statusThreads.clear();
    // Direct: records the thread that emits.
    connect(
        m_pub.get(), &Publisher::error, this, [this] { m_errorThread = QThread::currentThread(); },
        Qt::DirectConnection);
    // Connected without a connection type and with this object as context, so a statusChanged
    // emitted on another thread is queued to the test's thread. statusLines checks this.
    connect(m_pub.get(), &Publisher::statusChanged, this,
            [this] { m_statusThreads << QThread::currentThread(); });
}

void TestPublisher::cleanup()
{
    // The Publisher must go before the folder it writes in. The log's clock is set back to an
    // empty function.
    m_pub.reset();
    m_history.setClock({});
    m_dir.reset();
}

// Each row gives the live state before switching, FTP and web publishing, whether an offline
// picture is used, then the expected cycles run, timer state, tray icon and uploaded file.
// Example: "off, offline picture by ftp" starts live with FTP on. Switching off then runs no
// cycle, stops the timer, asks for IconOFF and hands fin.jpg to the upload.
void TestPublisher::switchLive_data()
{
    QTest::addColumn<bool>("liveBefore");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("useEnd");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("timer");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("upload"); // empty: nothing handed to the upload

    const QString on = QStringLiteral("IconON");
    const QString off = QStringLiteral("IconOFF");
    const QString end = QStringLiteral("fin.jpg");
    // clang-format off
    //                                              before  ftp     web     useEnd | cyc timer  icon upload
    QTest::newRow("on, nothing published")       << false << false << false << true  << 1 << false << on  << QString();
    // Switching on with something to publish runs one cycle and leaves the timer on. With nothing
    // published, the timer stays off.
    QTest::newRow("on, web")                     << false << false << true  << false << 1 << true  << on  << QString();
    QTest::newRow("on, ftp: no picture yet")     << false << true  << false << false << 1 << true  << on  << QString();
    QTest::newRow("off, offline picture by ftp") << true  << true  << true  << true  << 0 << false << off << end;
    QTest::newRow("off, no offline picture")     << true  << true  << false << false << 0 << false << off << QString();
    // clang-format on
}

void TestPublisher::switchLive()
{
    QFETCH(bool, liveBefore);
    QFETCH(bool, ftp);
    QFETCH(bool, web);
    QFETCH(bool, useEnd);
    QFETCH(int, cycles);
    QFETCH(bool, timer);
    QFETCH(QString, icon);
    QFETCH(QString, upload);

    // A real 64 x 48 JPEG saved as fin.jpg in the home folder, so the offline picture can be
    // loaded and its size compared with shownPicture.
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_dir->filePath(QStringLiteral("fin.jpg")), "JPG"));
    set(&Settings::EndImage, QStringLiteral("fin.jpg"));
    set(&Settings::UseEnd, useEnd);
    set(&Settings::FtpActif, ftp);
    set(&Settings::WebActif, web);
    m_pub->setLive(liveBefore);
    CaptureCycle& cycle = cycleOf(*m_pub);
    // The timer is set to match the starting state: on only when already live and something is
    // published.
    cycle.setTimerOn(liveBefore && (ftp || web));
    QSignalSpy finished(&cycle, &CaptureCycle::cycleFinished);
    QSignalSpy icons(m_pub.get(), &Publisher::trayIconWanted);
    QSignalSpy uploads(m_pub.get(), &Publisher::uploadWanted);
    QSignalSpy pictures(m_pub.get(), &Publisher::pictureChanged);

    m_pub->switchLive();

    QCOMPARE(m_pub->isLive(), !liveBefore);
    QCOMPARE(m_pub->snapshot().live, !liveBefore);
    // With FTP on, the cycle ends once the worker has begun its upload.
    QTRY_COMPARE(finished.count(), cycles);
    QCOMPARE(cycle.timerOn(), timer);
    QVERIFY(!icons.isEmpty());
    QCOMPARE(icons.last().at(0).toString(), icon);
    // At most one upload is wanted. When there is one, its path must end with the offline
    // picture's file name.
    QCOMPARE(uploads.count(), upload.isEmpty() ? 0 : 1);
    if (!upload.isEmpty())
        QVERIFY2(uploads.first().at(0).toString().endsWith(upload),
                 qPrintable(uploads.first().at(0).toString()));
    // A cycle or the offline picture reaches the window's picture.
    QCOMPARE(pictures.isEmpty(), cycles == 0 && !(useEnd && liveBefore));
    if (useEnd && liveBefore)
        QCOMPARE(cycle.shownPicture().size(), picture.size());
}

void TestPublisher::liveFlagSignalsOnlyChanges()
{
    QSignalSpy changes(m_pub.get(), &Publisher::liveChanged);
    m_pub->setLive(false); // already off
    QCOMPARE(changes.count(), 0);
    m_pub->setLive(true);
    // The repeated call changes nothing, so the two calls to true give one signal.
    m_pub->setLive(true);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.last().at(0).toBool(), true);
    QVERIFY(m_pub->snapshot().live);
    m_pub->setLive(false);
    QCOMPARE(changes.count(), 2);
    QVERIFY(!m_pub->snapshot().live);

    // A missing offline picture fails the switch after the flag, as the user sees it.
    set(&Settings::UseEnd, true);
    set(&Settings::EndImage, QStringLiteral("absente.jpg"));
    // Live with a missing offline picture configured, so switching off must try to load
    // absente.jpg.
    m_pub->setLive(true);
    QSignalSpy icons(m_pub.get(), &Publisher::trayIconWanted);
    // switchLive throws, yet the flag is already off afterwards and no tray icon was asked for.
    QVERIFY_THROWS_EXCEPTION(PixError, m_pub->switchLive());
    QVERIFY(!m_pub->isLive());
    QCOMPARE(icons.count(), 0);
}

void TestPublisher::cyclesAdvanceTheSnapshot()
{
    m_pub->setLive(true);
    // Before any cycle the slot reads 3, so the first cycle writes slot 1. Slots then go 1, 2, 3
    // and wrap back to 1, as the loop expects.
    QCOMPARE(m_pub->snapshot().captureSlot, 3);
    for (int expected : {1, 2, 3, 1}) {
        // Calls the timer's handler directly. The checks right after it show that the cycle has
        // finished by the time it returns.
        cycleOf(*m_pub).TimerTimer();
        const PublishSnapshot snap = m_pub->snapshot();
        QCOMPARE(snap.captureSlot, expected);
        QCOMPARE(m_pub->captureSlot(), expected);
        // What a web request would send: the newest finished picture.
        const QString newest = snap.captureFile(QStringLiteral(".jpg"));
        QCOMPARE(QFileInfo(newest).fileName(), QStringLiteral("Capture%1.jpg").arg(expected));
        // The snapshot's captureFile and the Publisher's own, called with false, name the same
        // file.
        QCOMPARE(newest, m_pub->captureFile(QStringLiteral(".jpg"), false));
        QCOMPARE(JpegCodec::decodeFile(newest).size(), QSize(320, 240));
    }
    // The snapshot carries the capture folder and the display version. The display version begins
    // with the plain version.
    QCOMPARE(m_pub->snapshot().pathCapture, m_pub->settings().PathCapture);
    QCOMPARE(m_pub->snapshot().displayVersion, m_pub->displayVersion());
    QVERIFY(m_pub->displayVersion().startsWith(m_pub->plainVersion()));
}

void TestPublisher::statusLines()
{
    QSignalSpy changed(m_pub.get(), &Publisher::statusChanged);
    const QString web = QStringLiteral("Web : 127.0.0.1 à 10:00:01");
    const QString ftp = QStringLiteral("FTP : envoi à 10:00:00");

    m_pub->setWebStatus(web);
    m_pub->setWebStatus(web); // unchanged: no signal
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_pub->webStatus(), web);

    // The upload worker hands its status over from its own thread.
    std::thread worker([pub = m_pub.get(), ftp] {
        // Queued: the lambda runs on the Publisher's thread once that thread handles events, which
        // QTRY_COMPARE does while it waits.
        QMetaObject::invokeMethod(
            pub, [pub, ftp] { pub->setFtpStatus(ftp); }, Qt::QueuedConnection);
    });
    worker.join();
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(m_pub->ftpStatus(), ftp);
    QCOMPARE(m_pub->webStatus(), web);
    // Both status signals were handled on the test's thread, including the one asked for from the
    // worker.
    QCOMPARE(m_statusThreads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));

    // Clearing to an empty string is still a change, so it emits a third signal.
    m_pub->setFtpStatus(QString());
    QCOMPARE(changed.count(), 3);
    QVERIFY(m_pub->ftpStatus().isEmpty());
}

void TestPublisher::applySettingsEmitsOncePerChange_data()
{
    QTest::addColumn<int>("change");
    // Row 0 applies an unchanged copy. Rows 1 to 5 each change one field of a different kind, down
    // to the last update-check time, so any single field change must emit.
    QTest::newRow("equal copy") << 0;
    QTest::newRow("capture period") << 1;
    QTest::newRow("offline picture") << 2;
    QTest::newRow("corner font") << 3;
    QTest::newRow("ftp password") << 4;
    QTest::newRow("last update check") << 5;
}

void TestPublisher::applySettingsEmitsOncePerChange()
{
    QFETCH(int, change);
    Settings s = m_pub->settings();
    switch (change) {
    case 1:
        s.Freq = 7;
        break;
    case 2:
        s.EndImage = QStringLiteral("ailleurs.bmp");
        break;
    case 3:
        s.Corners[BD].Font = QFont(QStringLiteral("Liberation Sans"), 14);
        break;
    case 4:
        s.FtpPass = QStringLiteral("secret");
        break;
    case 5:
        s.LastCheck = s.LastCheck.addSecs(1);
        break;
    }
    QSignalSpy changed(m_pub.get(), &Publisher::settingsChanged);
    m_pub->applySettings(s);
    // The same copy is applied twice. Only the first call can differ from the current settings, so
    // at most one signal is expected.
    m_pub->applySettings(s);
    QCOMPARE(changed.count(), change == 0 ? 0 : 1);
    QVERIFY(m_pub->settings() == s);
    // What the threads and the timer see follows at once.
    QCOMPARE(m_pub->snapshot().freq, s.Freq);
    QCOMPARE(m_pub->snapshot().endImage, s.EndImage);
    // The interval is Freq seconds in milliseconds: Freq 7 gives 7000.
    QCOMPARE(cycleOf(*m_pub).timerInterval(), s.Freq * 1000);
}

void TestPublisher::snapshotIsNeverTorn()
{
    // Every write keeps an invariant between the fields the readers check, so a reading that
    // mixes two writes shows.
    auto write = [this](int n) {
        // Write n sets Freq to n, UseEnd when n is odd, fin<n>.jpg and cap<n>/ under the home
        // folder. A reader can rebuild three fields from freq alone, so a snapshot that mixes two
        // writes fails its check. Example n = 4: UseEnd false, fin4.jpg, <home>/cap4/.
        Settings s = m_pub->settings();
        s.Freq = n;
        s.UseEnd = n % 2 == 1;
        s.EndImage = QStringLiteral("fin%1.jpg").arg(n);
        s.PathCapture = m_dir->path() + QStringLiteral("/cap%1/").arg(n);
        m_pub->applySettings(s);
    };
    // Applied before any reader starts, so no reader sees settings that break the invariant.
    write(1);

    // Counters shared by the readers and the writer. They are atomic because several threads touch
    // them without a lock.
    struct Shared
    {
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::atomic<int> torn{0};
        std::atomic<qint64> reads{0};
        std::atomic<qint64> liveSeen{0};
    } shared;
    const QString root = m_dir->path();
    const QString version = m_pub->displayVersion();
    // Eight readers poll snapshot() in a loop while this thread writes.
    constexpr int kReaders = 8;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([pub = m_pub.get(), shared = &shared, root, version] {
            // Counted so the writer starts only once every reader is running.
            ++shared->started;
            int lastFreq = 0;
            while (!shared->stop.load()) {
                const PublishSnapshot s = pub->snapshot();
                const bool consistent =
                    s.useEnd == (s.freq % 2 == 1) && s.endImage == QStringLiteral("fin%1.jpg").arg(s.freq) &&
                    s.pathCapture == root + QStringLiteral("/cap%1/").arg(s.freq) && s.captureSlot >= 1 &&
                    s.captureSlot <= 3 && s.displayVersion == version && s.freq >= lastFreq;
                // Inconsistent snapshots are counted rather than failed at once, because QCOMPARE
                // cannot be used from these threads.
                if (!consistent)
                    ++shared->torn;
                lastFreq = s.freq;
                shared->liveSeen += s.live ? 1 : 0;
                ++shared->reads;
            }
        });
    }
    // Spins until all eight readers have started.
    while (shared.started.load() < kReaders)
        std::this_thread::yield();

    constexpr int kWrites = 20000;
    // Each round flips live, moves the slot 1 → 2 → 3 → 1 and applies write n, for n from 2 to
    // 20000.
    for (int n = 2; n <= kWrites; ++n) {
        m_pub->setLive(!m_pub->isLive());
        m_pub->setCaptureSlot(m_pub->captureSlot() % 3 + 1);
        write(n);
    }
    shared.stop = true;
    for (std::thread& t : readers)
        t.join();

    QCOMPARE(shared.torn.load(), 0);
    // More reads in total than readers, so the readers really looped while the writes ran.
    QVERIFY2(shared.reads.load() > kReaders, qPrintable(QString::number(shared.reads.load())));
    // The last write was n = 20000, so that is the freq left in the snapshot.
    QCOMPARE(m_pub->snapshot().freq, kWrites);
}

void TestPublisher::guardTurnsThreadErrorsIntoHistoryAndSignal_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("historyWritable");
    QTest::addColumn<QString>("entry"); // the history line's message; empty: no entry
    QTest::addColumn<QString>("shown"); // the start of the text the user reads

    // The text the user reads keeps its CR LF. Only the history entry folds it into "¶ ".
    const QString pix = QStringLiteral("Connexion refusée\r\nréessayez");
    QTest::newRow("no error") << int(Failure::None) << true << QString() << QString();
    QTest::newRow("error text on two lines")
        << int(Failure::PixErrorLines) << true << QStringLiteral("Erreur FTP : Connexion refusée¶ réessayez")
        << pix;
    QTest::newRow("standard exception")
        << int(Failure::StdException) << true << QStringLiteral("Erreur FTP : plus de mémoire")
        << QStringLiteral("plus de mémoire");
    QTest::newRow("not an exception class")
        << int(Failure::Unknown) << true << QStringLiteral("Erreur FTP : Erreur inconnue")
        << QStringLiteral("Erreur inconnue");
    // The history file itself fails: the user still reads the error, and why it is not kept.
    QTest::newRow("history file unwritable")
        << int(Failure::PixErrorLines) << false << QStringLiteral("Erreur FTP : Connexion refusée¶ réessayez")
        << pix + QStringLiteral("\r\n");
}

void TestPublisher::guardTurnsThreadErrorsIntoHistoryAndSignal()
{
    QFETCH(int, failure);
    QFETCH(bool, historyWritable);
    QFETCH(QString, entry);
    QFETCH(QString, shown);

    if (!historyWritable) // a folder where the file should be
        m_history.setFilePath(m_dir->path());
    // Baseline, so only entries made by this call are counted.
    const int linesBefore = m_history.lines().size();
    QSignalSpy errors(m_pub.get(), &Publisher::error);
    // Stays -1 until the worker stores 1 when runGuarded returns true and 0 when it returns false.
    std::atomic<int> result{-1};

    // runGuarded is called on a std::thread, as a publishing thread would call it. " FTP : " is
    // the label that appears between the error word and the message in the entry.
    std::thread worker([pub = m_pub.get(), failure, result = &result] {
        *result = pub->runGuarded(QStringLiteral(" FTP : "), [failure] { fail(Failure(failure)); }) ? 1 : 0;
    });
    worker.join();               // an exception escaping the thread would have ended the process
    QCOMPARE(errors.count(), 0); // queued to this thread: not delivered yet

    // runGuarded returns true only in the row with no error, where nothing was thrown.
    QCOMPARE(result.load(), entry.isEmpty() ? 1 : 0);
    const QStringList lines = m_history.lines();
    if (entry.isEmpty()) {
        QCOMPARE(lines.size(), linesBefore);
        QCoreApplication::processEvents(); // a queued error would arrive now
        QCOMPARE(errors.count(), 0);
        return;
    }
    QCOMPARE(lines.size(), linesBefore + 1);
    // A history line splits into the fixed clock's date-time, the message and an empty third
    // field.
    QCOMPARE(HistoryLog::splitLine(lines.last()),
             (QStringList{RegionalFormat::dateTimeText(kNow), entry, QString()}));

    // The error reaches the window's thread, queued: never the worker's.
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY2(errors.first().at(0).toString().startsWith(shown), qPrintable(errors.first().at(0).toString()));
    // m_errorThread is written by the direct connection from init, so this shows the signal was
    // handled on the test's thread.
    QCOMPARE(m_errorThread, QThread::currentThread());
    if (!historyWritable)
        QVERIFY(errors.first().at(0).toString().size() > shown.size());
}

void TestPublisher::cameraThreadErrorIsRecorded()
{
    // A camera whose streaming thread meets an error the device does not handle itself.
    ScriptedV4l2 fake;
    ScriptedV4l2::Node node;
    node.card = QStringLiteral("Caméra");
    fake.addNode(0, node);
    V4l2Functions functions = fake.functions();
    // Every poll throws, so the device's streaming thread fails once it starts.
    functions.poll = [](int, int) -> int {
        throw PixError(ErrorKey::Text, {QStringLiteral("Flux interrompu")});
    };
    Services services;
    services.clock = [] { return kNow; };
    services.drivers = [functions] {
        return QList<DriverEntry>{{QStringLiteral("Caméra"), [functions] {
                                       return std::make_unique<V4l2Device>(functions,
                                                                           QStringLiteral("/dev/video0"),
                                                                           V4l2Device::Options{10, 10});
                                   }}};
    };
    // A separate Publisher over the same history log, using only this fake camera.
    Publisher pub(m_history, services);
    QSignalSpy errors(&pub, &Publisher::error);
    const int linesBefore = m_history.lines().size();

    // Connecting starts streaming. The error comes back later as a signal, so QTRY waits for it.
    pub.connectDriver(0);

    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Flux interrompu"));
    const QStringList lines = m_history.lines();
    QCOMPARE(lines.size(), linesBefore + 1);
    // Recorded under the " VFW : " label, the same label busyPortKeepsTheWishAndRetries expects
    // for the web start error.
    QCOMPARE(HistoryLog::splitLine(lines.last()).at(1), QStringLiteral("Erreur VFW : Flux interrompu"));
    QCOMPARE(pub.driverIndex(), 0); // the program goes on with the driver it has
}

void TestPublisher::freqHeldInTheTimersRange_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("period"); // 0: the timer never ticks
    constexpr int longest = std::numeric_limits<int>::max();
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("-5") << QByteArray("-5") << 0;
    QTest::newRow("30") << QByteArray("30") << 30000;
    QTest::newRow("0x1E") << QByteArray("0x1E") << 30000;
    QTest::newRow("2147484") << QByteArray("2147484") << longest;
    QTest::newRow("4294968") << QByteArray("4294968") << longest;
}

void TestPublisher::freqHeldInTheTimersRange()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, period);
    // Any warning logged during the row fails it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    {
        QFile ini(m_dir->filePath(QStringLiteral("pixamoor.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // A minimal ini with CR LF line ends, holding the Freq under test and web publishing
        // switched on.
        ini.write("[Setup]\r\nFreq=" + stored + "\r\n[Web]\r\nActif=1\r\n");
    }
    m_pub->loadSettings();
    // Forced on, so whether the timer actually runs depends only on the period.
    cycleOf(*m_pub).setTimerOn(true);
    QCOMPARE(cycleOf(*m_pub).timerActive(), period > 0);
    if (period > 0)
        QCOMPARE(cycleOf(*m_pub).timerInterval(), period);
    // The static periodMs gives the same value from the loaded Freq as the live timer uses.
    QCOMPARE(CaptureCycle::periodMs(m_pub->settings().Freq), period);
}

void TestPublisher::unusableValuesRecordedOnceEach()
{
    // The US table is loaded so the recorded messages come out in English. It is set back to null
    // before the messages are compared.
    LoadLanguageTable(QStringLiteral("US"));
    {
        QFile ini(m_dir->filePath(QStringLiteral("pixamoor.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Four unusable values: Freq as text, an unknown protocol, zero connections and a huge
        // stream rate.
        ini.write("[Setup]\r\nFreq=abc\r\n[FTP]\r\nProtocol=GOPHER\r\n"
                  "[Web]\r\nActif=0\r\nMaxConnections=0\r\nStreamFps=1000000\r\n");
    }
    const qsizetype before = m_history.lines().size();
    m_pub->loadSettings();
    // Told once the interface's language is chosen, not before.
    QCOMPARE(m_history.lines().size(), before);
    const Settings& s = m_pub->settings();
    // Each unusable value falls back: protocol FTP, MaxConnections 10000 and StreamFps 10. The
    // snapshot already sees the same stream rate.
    QCOMPARE(s.FtpProtocol, QStringLiteral("FTP"));
    QCOMPARE(s.MaxConnections, 10000);
    QCOMPARE(s.StreamFps, 10);
    QCOMPARE(m_pub->snapshot().streamFps, 10);

    // Called twice, yet the comparison below expects each problem recorded only once.
    m_pub->recordLoadProblems();
    m_pub->recordLoadProblems();
    QStringList messages;
    for (const QString& line : m_history.lines().mid(before))
        messages << HistoryLog::splitLine(line).at(1);
    SetActiveLanguageTable(nullptr);
    // One entry a key, in the file's order; the original Freq reads as it always did, untold.
    QCOMPARE(messages,
             (QStringList{
                 QStringLiteral("The setting [FTP] Protocol cannot be \"GOPHER\": FTP is used instead"),
                 QStringLiteral("The setting [Web] MaxConnections cannot be \"0\": 10000 is used instead"),
                 QStringLiteral("The setting [Web] StreamFps cannot be \"1000000\": 10 is used instead"),
             }));
}

void TestPublisher::chosenFrameSizeComesBackWithItsCamera()
{
    // The camera was opened at 320 x 240; the user chooses 640 x 480.
    m_pub->camera().setFrameSize({640, 480});
    // Stores the camera's current frame size in the settings under that camera's description.
    m_pub->rememberFrameSize();
    QCOMPARE(m_pub->settings().cameraSize(TestPatternDevice::description()), QSize(640, 480));

    // Next start: the same camera, connected with the saved settings, takes that size again.
    Services services;
    // Two drivers now. Index 1 has the same description as before and is made at 320 x 240, so
    // only the saved size can bring 640 x 480 back.
    services.drivers = [] {
        return QList<DriverEntry>{
            {QStringLiteral("Autre caméra"), [] { return std::make_unique<TestPatternDevice>(); }},
            {TestPatternDevice::description(), [] {
                 auto dev = std::make_unique<TestPatternDevice>();
                 dev->setFrameSize({320, 240});
                 return dev;
             }}};
    };
    const Settings saved = m_pub->settings();
    // The first Publisher is destroyed before the second is built.
    m_pub.reset();
    Publisher next(m_history, services);
    // Settings are applied before connecting, so the saved size is there when the driver at index
    // 1 opens.
    next.applySettings(saved);
    next.connectDriver(1);
    QCOMPARE(next.camera().frameSize(), QSize(640, 480));
    // Another camera keeps its own size.
    next.connectDriver(0);
    // The other camera takes the default-constructed test pattern's size, since no size was saved
    // under its description.
    QCOMPARE(next.camera().frameSize(), TestPatternDevice().frameSize());
}
void TestPublisher::publishesWithoutAWindow()
{
    // The core alone, as it runs with no window at all: live capture at its period, the web
    // server on a real socket, the uploads to a real FTP server.
    QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
    const QString root = m_dir->filePath(QStringLiteral("ftproot"));
    QVERIFY(QDir().mkpath(root));
    FtpTestServer ftp;
    FtpTestServer::Options account;
    // FTP test server rooted at ftproot with a default account. Uploads land there as files.
    QVERIFY(ftp.start(root, m_dir->filePath(QStringLiteral("ftp.log")), account));
    const int webPort = freePort();
    Settings s = m_pub->settings();
    // One cycle a second, so the first upload is expected well within the 20 s wait below.
    s.Freq = 1;
    uploadTo(s, ftp, account);
    s.WebActif = true;
    s.WebPort = webPort;
    // applySettings returns an empty string when the settings are accepted.
    QCOMPARE(m_pub->applySettings(s), QString());
    m_pub->startWeb();
    QVERIFY(m_pub->webListening());

    m_pub->setLive(true); // the Publisher's own rules start the timer and the first cycle
    // The first cycle has no finished picture to upload yet; the next ones upload pictures.
    const QString uploaded = root + QStringLiteral("/live.jpg");
    // Waits until live.jpg exists on the server and decodes as an image.
    QTRY_VERIFY_WITH_TIMEOUT(!QImage(uploaded).isNull(), 20000);
    QCOMPARE(QImage(uploaded).size(), QSize(320, 240));
    QTRY_VERIFY(!m_pub->ftpStatus().isEmpty());

    const QByteArray answer = fetch(webPort);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(80).constData());
    // The body after the header's blank line must be a JPEG at the camera's size.
    const QImage served = QImage::fromData(answer.mid(answer.indexOf("\r\n\r\n") + 4), "JPEG");
    QCOMPARE(served.size(), QSize(320, 240));
    QVERIFY(cycleOf(*m_pub).timerOn());
}

void TestPublisher::httpsFollowsItsSettings()
{
    const int webPort = freePort();
    Settings s = m_pub->settings();
    s.WebActif = true;
    s.WebPort = webPort;
    QCOMPARE(m_pub->applySettings(s), QString());
    m_pub->startWeb();
    QVERIFY(m_pub->webListening());
    // No fingerprint while HTTPS is off.
    QVERIFY(m_pub->httpsFingerprint().isEmpty());
    // Counts the history lines containing the web-start message for the current port.
    const auto starts = [this] {
        return m_history.lines()
            .filter(MsgFmt(QStringLiteral("WEBEnable"), {QString::number(m_pub->settings().WebPort)}))
            .size();
    };
    const qsizetype started = starts();
    QVERIFY(started > 0);

    // Switched on while listening: the same port, now with a certificate of the program's own.
    s.Https = 1;
    QCOMPARE(m_pub->applySettings(s), QString());
    QVERIFY(m_pub->webListening());
    const QString fingerprint = m_pub->httpsFingerprint();
    // 32 bytes written as hex pairs with one character between pairs: 32 × 2 + 31 = 95 = 32 × 3 −
    // 1.
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("https-cert.pem"))));
    QCOMPARE(m_history.lines().filter(MsgFmt(QStringLiteral("HttpsOn"), {fingerprint})).size(), 1);
    QCOMPARE(starts(), started);                     // a restart, not a new start
    QVERIFY(fetch(webPort).startsWith("HTTP/1.1 ")); // plain HTTP still answered

    // A certificate that cannot be read: told, plain HTTP goes on, and the wish stays.
    const auto errors = [this] {
        QStringList messages;
        for (const QString& line : m_history.lines())
            messages << HistoryLog::splitLine(line).at(1);
        return messages
            .filter(QRegularExpression(u'^' + Msg(QStringLiteral("Erreur")) + QStringLiteral(" HTTPS : ")))
            .size();
    };
    QCOMPARE(errors(), 0);
    // Points the certificate at a file that does not exist in the home folder.
    s.Certificate = QStringLiteral("missing.pem");
    QCOMPARE(m_pub->applySettings(s), QString());
    QVERIFY(m_pub->webListening());
    QVERIFY(m_pub->httpsFingerprint().isEmpty());
    QCOMPARE(errors(), 1);
    // The HTTPS wish stays 1 even though no certificate could be read.
    QCOMPARE(m_pub->settings().Https, 1);
    QVERIFY(fetch(webPort).startsWith("HTTP/1.1 ")); // plain HTTP still answered
}

void TestPublisher::firstCycleUploadsNothingMissing()
{
    // No picture is finished before the first cycle: that is nothing to upload, not an outage.
    const QString root = m_dir->filePath(QStringLiteral("ftproot"));
    QVERIFY(QDir().mkpath(root));
    FtpTestServer ftp;
    FtpTestServer::Options account;
    QVERIFY(ftp.start(root, m_dir->filePath(QStringLiteral("ftp.log")), account));
    Settings s = m_pub->settings();
    s.Freq = 3600; // the cycles run when the test asks
    uploadTo(s, ftp, account);
    QCOMPARE(m_pub->applySettings(s), QString());
    const qsizetype linesBefore = m_history.lines().size();
    QSignalSpy cycles(&cycleOf(*m_pub), &CaptureCycle::cycleFinished);
    // Records each file handed to the upload, to check which cycle's picture is sent.
    QSignalSpy handed(m_pub.get(), &Publisher::uploadWanted);

    m_pub->setLive(true); // the rules run the first cycle at once
    QTRY_COMPARE(cycles.count(), 1);
    // The first cycle's file. Nothing was finished before it, so it can only be handed over by the
    // second cycle.
    const QString first = m_pub->captureFile(QStringLiteral(".jpg"));
    QVERIFY(QFileInfo::exists(first));
    // Runs the second cycle at once, instead of waiting the 3600 s period.
    cycleOf(*m_pub).TimerTimer();
    QCOMPARE(cycles.count(), 2);

    // A non-empty FTP status shows the upload has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pub->ftpStatus().isEmpty(), 20000);
    // Neither a failure nor a recovery was recorded.
    const QStringList entries = m_history.lines().mid(linesBefore);
    QVERIFY2(entries.isEmpty(), qPrintable(entries.join(u'|')));
    // Exactly one upload was wanted, that of the first cycle's file.
    QCOMPARE(handed.count(), 1);
    QCOMPARE(handed.at(0).at(0).toString(), first);
    QFile uploaded(root + QStringLiteral("/live.jpg"));
    QVERIFY(uploaded.open(QIODevice::ReadOnly));
    QFile written(first);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The server's copy matches the captured file byte for byte.
    QCOMPARE(uploaded.readAll(), written.readAll());
}

void TestPublisher::startRecordsInTheChosenLanguage_data()
{
    QTest::addColumn<QByteArray>("langue");
    QTest::addColumn<QStringList>("entries");
    // The first three entries expected in each language. The web entry's %1 takes the port.
    QTest::newRow("FR") << QByteArray("FR")
                        << QStringList{QStringLiteral("-- Activation envoi FTP --"),
                                       QStringLiteral("-- Activation serveur Web %1 --"),
                                       QStringLiteral("*** Démarrage de Pixamoor")};
    QTest::newRow("US") << QByteArray("US")
                        << QStringList{QStringLiteral("-- Sending to FTP started --"),
                                       QStringLiteral("-- Web server started on port %1 --"),
                                       QStringLiteral("*** Starting Pixamoor")};
}

void TestPublisher::startRecordsInTheChosenLanguage()
{
    // The start's entries, before the window exists, are in the language the settings choose:
    // FTP publishing's, the web server's, then the start's own.
    QFETCH(QByteArray, langue);
    QFETCH(QStringList, entries);
    // Puts back the active language table when the test ends, since the start loads the table the
    // ini names.
    const auto restore = qScopeGuard([table = ActiveLanguageTable()] { SetActiveLanguageTable(table); });
    const int webPort = freePort();
    QFile ini(m_dir->filePath(QStringLiteral("pixamoor.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Update check off, the language under test, the test-pattern driver, FTP on toward a free
    // port where no server was started, and web on at its own free port.
    ini.write("[Setup]\r\nAutoCheck=0\r\nLangue=" + langue +
              "\r\nDriver=" + TestPatternDevice::description().toUtf8() +
              "\r\n[FTP]\r\nActif=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(freePort()) +
              "\r\n[Web]\r\nActif=1\r\nPort=" + QByteArray::number(webPort) + "\r\n");
    ini.close();

    // The fixture's Publisher is dropped before a new one reads this ini.
    m_pub.reset();
    Services services;
    services.clock = [] { return kNow; };
    services.drivers = [] {
        return QList<DriverEntry>{
            {TestPatternDevice::description(), [] { return std::make_unique<TestPatternDevice>(); }}};
    };
    const qsizetype before = m_history.lines().size();
    Publisher core(m_history, services);
    QStringList reported;
    StartUp::Hooks hooks;
    // Errors reported by the start are collected as text; none are expected.
    hooks.report = [&reported](const std::exception& e) { reported << ErrorText(e); };
    QVERIFY(StartUp::run(core, {}, hooks));
    QCOMPARE(reported, QStringList());
    QVERIFY(core.webListening());

    QStringList messages;
    for (const QString& line : m_history.lines().mid(before))
        messages << line.section(u'\t', 1, 1);
    QVERIFY2(messages.size() >= 3, qPrintable(messages.join(u'|')));
    QCOMPARE(messages.at(0), entries.at(0));
    QCOMPARE(messages.at(1), entries.at(1).arg(webPort));
    // Only the start of the third entry is compared, since the rest of its text is not fixed here.
    QVERIFY2(messages.at(2).startsWith(entries.at(2)), qPrintable(messages.at(2)));
}

void TestPublisher::busyPortKeepsTheWishAndRetries()
{
    // Holds a port, so the web server cannot bind it.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const int taken = squatter.serverPort();
    set(&Settings::WebPort, taken);
    set(&Settings::WebActif, true);
    // A retry every 50 ms, so several attempts happen within the waits below.
    m_pub->setWebRetryMs(50);
    QSignalSpy errors(m_pub.get(), &Publisher::error);
    const qsizetype linesBefore = m_history.lines().size();

    m_pub->startWeb(); // as once the start-up has connected its driver
    // The failed bind is reported at once, as one error naming the port.
    QCOMPARE(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    QVERIFY2(text.contains(QString::number(taken)), qPrintable(text));
    QStringList entries = m_history.lines().mid(linesBefore);
    QCOMPARE(entries.size(), 1);
    // The entry carries the " VFW : " label and the same text the signal carried.
    QCOMPARE(HistoryLog::splitLine(entries.at(0)).at(1), ErrorHistoryText(QStringLiteral(" VFW : "), text));
    QVERIFY(m_pub->settings().WebActif); // the wish stays
    QVERIFY(!m_pub->webListening());
    // The web status line shows that same failure.
    QCOMPARE(m_pub->webStatus(), text);

    // Capture goes on for the wished server meanwhile.
    QSignalSpy cycles(&cycleOf(*m_pub), &CaptureCycle::cycleFinished);
    m_pub->setLive(true);
    QTRY_VERIFY(cycles.count() >= 1);

    // Another start attempt tells nothing new while the retries run.
    m_pub->startWeb();
    QCOMPARE(errors.count(), 1);

    // The retries go on, period after period, while the port stays taken.
    QSignalSpy attempts(&m_pub->webRetryTimer(), &QTimer::timeout);
    // Waits for at least 1, then 2, then 3 timeouts. Each time the retry timer stays active and
    // nothing listens.
    for (int period = 1; period <= 3; ++period) {
        QTRY_VERIFY_WITH_TIMEOUT(attempts.count() >= period, 5000);
        QVERIFY(m_pub->webRetryTimer().isActive());
        QVERIFY(!m_pub->webListening());
    }
    // The retries add no further error signal.
    QCOMPARE(errors.count(), 1);

    // Freeing the port lets the next retry bind.
    squatter.close();
    QTRY_VERIFY(m_pub->webListening());
    QVERIFY(fetch(taken).startsWith("HTTP/1.1 200"));
    entries = m_history.lines().mid(linesBefore);
    // The entry after the failure is the web-start message for the freed port.
    QCOMPARE(HistoryLog::splitLine(entries.at(1)).at(1),
             MsgFmt(QStringLiteral("WEBEnable"), {QString::number(taken)}));
    QCOMPARE(errors.count(), 1);
    QVERIFY(m_pub->settings().WebActif);
}

void TestPublisher::switchedOnOnABusyPortTakesTheWishBack()
{
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const int taken = squatter.serverPort();
    set(&Settings::WebPort, taken);
    // With WebActif off since init, this does not start the server.
    m_pub->startWeb();
    QSignalSpy changes(m_pub.get(), &Publisher::settingsChanged);
    const qsizetype linesBefore = m_history.lines().size();

    // switchWeb turns the wish on. The bind fails, so the wish is taken back and the failure text,
    // naming the port, is returned.
    const QString failure = m_pub->switchWeb();
    QVERIFY2(failure.contains(QString::number(taken)), qPrintable(failure));
    QVERIFY(!m_pub->settings().WebActif);
    QVERIFY(!m_pub->webListening());
    // Exactly one settingsChanged is seen for the attempt.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_history.lines().size(), linesBefore); // shown to the user, not recorded

    // Switched on once the port is free: it listens at once.
    squatter.close();
    // An empty string means the server started.
    QCOMPARE(m_pub->switchWeb(), QString());
    QVERIFY(m_pub->webListening());
    QCOMPARE(HistoryLog::splitLine(m_history.lines().last()).at(1),
             MsgFmt(QStringLiteral("WEBEnable"), {QString::number(taken)}));
}

// Test entry point for this class. The moc include follows because the QObject class is declared
// in this .cpp file.
PIXAMOOR_TEST_MAIN(TestPublisher)
#include "tst_publisher.moc"
