#include "FreePort.h"
#include "PublisherParts.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/CaptureSchedule.h"
#include "app/Publisher.h"
#include "app/StartUp.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/CaptureWindow.h"
#include "model/Settings.h"
#include "model/SunTimes.h"
#include "platform/ClockJump.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

Q_DECLARE_METATYPE(Settings)

namespace {
const QTimeZone kParis("Europe/Paris");

QDateTime paris(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), kParis);
}

// The whole answer to GET / on the loopback, once the server closes the connection.
QByteArray fetch(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// The times are the calculator's, within the two minutes the tests allow, shown to the minute.
bool matches(const QString& text, const char* pattern)
{
    if (QRegularExpression(QString::fromUtf8(pattern)).match(text).hasMatch())
        return true;
    qWarning("%s does not match %s", qPrintable(text), pattern);
    return false;
}

Settings daylightAt(const char* latitude, const char* longitude, int twilight)
{
    Settings s;
    s.Schedule = 1;
    s.Latitude = QString::fromLatin1(latitude);
    s.Longitude = QString::fromLatin1(longitude);
    s.Twilight = twilight;
    return s;
}

Settings between(const char* from, const char* to)
{
    Settings s;
    s.Schedule = 2;
    s.ScheduleFrom = QString::fromLatin1(from);
    s.ScheduleTo = QString::fromLatin1(to);
    return s;
}
} // namespace

// The capture schedule: sunrise and sunset, the window they make, and the core that stops and
// resumes capture at its boundaries, driven through the clock of its services.
class TestSchedule : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sunTimes_data();
    void sunTimes();
    void window_data();
    void window();
    void startsClosedThenOpensAndCloses();
    void userSwitchWinsOverTheWindow();
    void settingsChangeReplans();
    void clockJumpReplans();

private:
    // A core started on a settings file with the test pattern, on the test's clock.
    void startCore(const QByteArray& setup);
    // The schedule's entries since the last call.
    QStringList newMessages();

    HistoryLog m_history;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Publisher> m_pub;
    std::shared_ptr<QDateTime> m_now;
    qsizetype m_seen = 0;
    int m_webPort = 0;
    QByteArray m_offline; // the offline picture's bytes
};

void TestSchedule::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
    m_now = std::make_shared<QDateTime>();
    m_seen = 0;
}

void TestSchedule::cleanup()
{
    m_pub.reset();
    m_history.setClock({});
    m_dir.reset();
}

void TestSchedule::startCore(const QByteArray& setup)
{
    QImage offline(64, 48, QImage::Format_RGB32);
    offline.fill(Qt::darkBlue);
    m_offline = JpegCodec::encode(offline, 90);
    QFile end(m_dir->filePath(QStringLiteral("fin.jpg")));
    QVERIFY(end.open(QIODevice::WriteOnly));
    end.write(m_offline);
    end.close();

    m_webPort = freePort();
    QFile ini(m_dir->filePath(QStringLiteral("pixamoor.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[Setup]\r\nFreq=3600\r\nPreview=1\r\nAutoCheck=0\r\nLangue=US\r\nUseEnd=1\r\nEndImage=fin.jpg\r\n"
        "Driver=" +
        TestPatternDevice::description().toUtf8() + "\r\n" + setup +
        "[Web]\r\nActif=1\r\nPort=" + QByteArray::number(m_webPort) + "\r\n");
    ini.close();

    Services services;
    services.clock = [now = m_now] { return *now; };
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    m_pub = std::make_unique<Publisher>(m_history, services);
    QStringList reported;
    StartUp::Hooks hooks;
    hooks.report = [&reported](const std::exception& e) { reported << ErrorText(e); };
    QVERIFY(StartUp::run(*m_pub, {}, hooks));
    QCOMPARE(reported, QStringList());
}

QStringList TestSchedule::newMessages()
{
    // The schedule's own entries; web requests are recorded too.
    QStringList messages;
    for (const QString& line : m_history.lines().mid(m_seen)) {
        const QString message = HistoryLog::splitLine(line).at(1);
        if (message.contains(QStringLiteral("Capture window")))
            messages << message;
    }
    m_seen = m_history.lines().size();
    return messages;
}

void TestSchedule::sunTimes_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("day"); // SunTimes::Day
    QTest::addColumn<QTime>("sunrise");
    QTest::addColumn<QTime>("sunset");

    // The expected times were computed apart from this code, with PyEphem 4.1.4 (Debian's
    // python3-ephem, its own VSOP87 theory of the sun, not these equations), for the sun's centre
    // at 50' below the horizon and no atmosphere model, which is the 90.833° zenith; the local
    // times are those of Python's zoneinfo. They agree with NOAA's published tables to the minute.
    const auto normal = int(SunTimes::Day::Normal);
    QTest::newRow("Paris, June solstice") << QDate(2026, 6, 21) << 48.8566 << 2.3522 << "Europe/Paris"
                                          << normal << QTime(5, 46, 56) << QTime(21, 57, 51);
    QTest::newRow("Sydney, December solstice")
        << QDate(2026, 12, 21) << -33.8688 << 151.2093 << "Australia/Sydney" << normal << QTime(5, 40, 38)
        << QTime(20, 5, 24);
    QTest::newRow("New York, 1 March") << QDate(2026, 3, 1) << 40.7128 << -74.0060 << "America/New_York"
                                       << normal << QTime(6, 29, 50) << QTime(17, 47, 20);
    // UTC+14 at 157° W: solar noon falls on the previous UTC day.
    QTest::newRow("Kiritimati, far from its meridian")
        << QDate(2026, 3, 1) << 1.8721 << -157.4278 << "Pacific/Kiritimati" << normal << QTime(6, 39, 50)
        << QTime(18, 44, 25);
    QTest::newRow("Tromsø, polar night") << QDate(2026, 12, 15) << 69.6492 << 18.9553 << "Europe/Oslo"
                                         << int(SunTimes::Day::PolarNight) << QTime() << QTime();
    QTest::newRow("Tromsø, midnight sun") << QDate(2026, 6, 21) << 69.6492 << 18.9553 << "Europe/Oslo"
                                          << int(SunTimes::Day::PolarDay) << QTime() << QTime();
}

void TestSchedule::sunTimes()
{
    QFETCH(QDate, date);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, zone);
    QFETCH(int, day);
    QFETCH(QTime, sunrise);
    QFETCH(QTime, sunset);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    const SunTimes sun = SunTimes::on(date, latitude, longitude, tz);
    QCOMPARE(int(sun.day), day);
    if (sun.day != SunTimes::Day::Normal) {
        QVERIFY(!sun.sunrise.isValid() && !sun.sunset.isValid());
        return;
    }
    const auto near = [&](const QDateTime& got, const QTime& expected) {
        const qint64 off = QDateTime(date, expected, tz).secsTo(got);
        return qAbs(off) <= 120 ? QString()
                                : got.toString(Qt::ISODate) + " off by " + QString::number(off) + " s";
    };
    QCOMPARE(near(sun.sunrise, sunrise), QString());
    QCOMPARE(near(sun.sunset, sunset), QString());
}

void TestSchedule::window_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QDateTime>("until"); // invalid: no change in sight

    const QDateTime never;
    QTest::newRow("always") << Settings() << paris(6, 21, 3, 0) << true << never;
    QTest::newRow("between: before") << between("07:00", "21:00") << paris(6, 21, 6, 59) << false
                                     << paris(6, 21, 7, 0);
    QTest::newRow("between: opening minute")
        << between("07:00", "21:00") << paris(6, 21, 7, 0) << true << paris(6, 21, 21, 0);
    QTest::newRow("between: after") << between("07:00", "21:00") << paris(6, 21, 21, 0) << false
                                    << paris(6, 22, 7, 0);
    QTest::newRow("past midnight: evening")
        << between("22:00", "6:00") << paris(6, 21, 23, 30) << true << paris(6, 22, 6, 0);
    QTest::newRow("past midnight: small hours")
        << between("22:00", "06:00") << paris(6, 22, 3, 0) << true << paris(6, 22, 6, 0);
    QTest::newRow("past midnight: day")
        << between("22:00", "06:00") << paris(6, 22, 12, 0) << false << paris(6, 22, 22, 0);
    QTest::newRow("From equal to To: all day")
        << between("08:00", "08:00") << paris(6, 22, 12, 0) << true << never;
    // 29 March 2026 the clocks go from 02:00 to 03:00: 07:00 is five hours after 01:00.
    QTest::newRow("between: over the DST change")
        << between("07:00", "21:00") << paris(3, 29, 1, 0) << false << paris(3, 29, 7, 0);
    // Sunrise 05:46:56 less 30 minutes of twilight, sunset 21:57:51 and 30 more (see sunTimes).
    QTest::newRow("daylight: before dawn")
        << daylightAt("48.8566", "2.3522", 30) << paris(6, 21, 4, 0) << false
        << QDateTime(QDate(2026, 6, 21), QTime(5, 16, 56), kParis);
    QTest::newRow("daylight: day") << daylightAt("48.8566", "2.3522", 30) << paris(6, 21, 12, 0) << true
                                   << QDateTime(QDate(2026, 6, 21), QTime(22, 27, 51), kParis);
    QTest::newRow("daylight: no twilight")
        << daylightAt("48.8566", "2.3522", 0) << paris(6, 21, 5, 30) << false
        << QDateTime(QDate(2026, 6, 21), QTime(5, 46, 56), kParis);
}

void TestSchedule::window()
{
    QFETCH(Settings, settings);
    QFETCH(QDateTime, now);
    QFETCH(bool, open);
    QFETCH(QDateTime, until);
    const CaptureWindow w = CaptureWindow::at(settings, now);
    QCOMPARE(w.open, open);
    QCOMPARE(w.until.isValid(), until.isValid());
    if (until.isValid())
        QVERIFY2(qAbs(until.secsTo(w.until)) <= 120, qPrintable(w.until.toString(Qt::ISODate)));

    // Polar seasons at Tromsø: the window stays closed (or open) for weeks, and the next change is
    // that season's end, not a midnight.
    const Settings tromso = daylightAt("69.6492", "18.9553", 0);
    const QTimeZone oslo("Europe/Oslo");
    const CaptureWindow night = CaptureWindow::at(tromso, QDateTime(QDate(2026, 12, 15), QTime(12, 0), oslo));
    QVERIFY(!night.open);
    QVERIFY2(night.until.date() > QDate(2027, 1, 5) && night.until.date() < QDate(2027, 1, 25),
             qPrintable(night.until.toString(Qt::ISODate)));
    const CaptureWindow day = CaptureWindow::at(tromso, QDateTime(QDate(2026, 6, 21), QTime(0, 30), oslo));
    QVERIFY(day.open);
    QVERIFY2(day.until.date() > QDate(2026, 7, 15) && day.until.date() < QDate(2026, 8, 1),
             qPrintable(day.until.toString(Qt::ISODate)));
}

void TestSchedule::startsClosedThenOpensAndCloses()
{
    *m_now = paris(6, 21, 4, 0);
    startCore("Schedule=1\r\nLatitude=48.8566\r\nLongitude=2.3522\r\nTwilight=30\r\n");
    const CaptureSchedule& schedule = scheduleOf(*m_pub);
    CaptureCycle& cycle = cycleOf(*m_pub);
    const QString jpg1 = m_pub->captureFile(QStringLiteral(".jpg"), true);

    // Before dawn: paused with one entry, the offline picture shown and served, nothing captured.
    QStringList messages = newMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(matches(messages.at(0), "^-- Capture window closed: paused until 05:1[678] --$"));
    QVERIFY(m_pub->isLive()); // the user's switch is untouched
    QVERIFY(!m_pub->isCapturing());
    QVERIFY(!cycle.timerActive());
    QVERIFY(!QFile::exists(jpg1));
    QCOMPARE(m_pub->shownPicture().size(), QSize(64, 48));
    QVERIFY(fetch(m_webPort).endsWith(m_offline));
    QCOMPARE(m_pub->trayIcon(), QStringLiteral("IconOFF"));
    QVERIFY(matches(m_pub->statusHint(), "^Pixamoor\r\nPaused until 05:1[678]$"));
    // One timer, for the opening boundary: 1 h 16 min 56 s away.
    const QTimer* timer = schedule.findChild<QTimer*>();
    QVERIFY(timer && timer->isActive() && timer->isSingleShot());
    QVERIFY2(qAbs(timer->interval() - (76 * 60 + 56) * 1000) <= 120000,
             qPrintable(QString::number(timer->interval())));

    // Early by a few seconds: the timer fires, the window is still closed and nothing happens.
    *m_now = paris(6, 21, 5, 16);
    QSignalSpy plans(&schedule, &CaptureSchedule::planned);
    const_cast<QTimer*>(timer)->start(0);
    QTRY_COMPARE(plans.count(), 1);
    QCOMPARE(newMessages(), QStringList());
    QVERIFY(timer->isActive() && timer->interval() <= 120000);

    // Past the opening boundary: capture starts with one entry.
    *m_now = paris(6, 21, 5, 20);
    QSignalSpy cycles(&cycle, &CaptureCycle::cycleFinished);
    const_cast<QTimer*>(timer)->start(0);
    QTRY_VERIFY(cycles.count() >= 1);
    messages = newMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(matches(messages.at(0), "^-- Capture window open: capturing until 22:2[789] --$"));
    QVERIFY(m_pub->isCapturing());
    QVERIFY(QFile::exists(jpg1));
    QTRY_VERIFY(cycle.timerActive()); // the next capture in Freq
    QCOMPARE(m_pub->trayIcon(), QStringLiteral("IconON"));
    QVERIFY(!m_pub->statusHint().contains(QStringLiteral("Paused")));
    QVERIFY(!fetch(m_webPort).endsWith(m_offline));

    // Past the closing boundary: capture stops and the offline picture is back, until tomorrow's
    // dawn (sunrise 05:47:11 on 22 June, less the twilight).
    *m_now = paris(6, 21, 22, 30);
    const_cast<QTimer*>(timer)->start(0);
    QTRY_VERIFY(!m_pub->isCapturing());
    messages = newMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(matches(messages.at(0), "^-- Capture window closed: paused until 05:1[678] --$"));
    QVERIFY(!cycle.timerActive());
    QVERIFY(m_pub->isLive());
    QCOMPARE(m_pub->shownPicture().size(), QSize(64, 48));
    QVERIFY(fetch(m_webPort).endsWith(m_offline));
    QCOMPARE(m_pub->trayIcon(), QStringLiteral("IconOFF"));
}

void TestSchedule::userSwitchWinsOverTheWindow()
{
    *m_now = paris(6, 21, 21, 0);
    startCore("Schedule=2\r\nFrom=22:00\r\nTo=06:00\r\n");
    CaptureCycle& cycle = cycleOf(*m_pub);
    QVERIFY(!m_pub->isCapturing());
    newMessages();

    // The user turns live capture off while paused: the window opens and capture stays off.
    m_pub->switchLive();
    QVERIFY(!m_pub->isLive());
    QSignalSpy cycles(&cycle, &CaptureCycle::cycleFinished);
    *m_now = paris(6, 21, 22, 0);
    const QTimer* timer = scheduleOf(*m_pub).findChild<QTimer*>();
    QSignalSpy plans(&scheduleOf(*m_pub), &CaptureSchedule::planned);
    const_cast<QTimer*>(timer)->start(0);
    QTRY_COMPARE(plans.count(), 1);
    QCOMPARE(newMessages(), QStringList{QStringLiteral("-- Capture window open: capturing until 06:00 --")});
    QVERIFY(!m_pub->isCapturing());
    QVERIFY(!cycle.timerActive());
    QVERIFY(fetch(m_webPort).endsWith(m_offline));
    QCOMPARE(cycles.count(), 0);

    // Switched on again within the window, capture runs at once.
    m_pub->switchLive();
    QVERIFY(m_pub->isCapturing());
    QTRY_VERIFY(cycles.count() >= 1);
    QVERIFY(m_pub->settings().Preview);
}

void TestSchedule::settingsChangeReplans()
{
    // Always on at first; the window past midnight then takes effect at once, without a tick.
    *m_now = paris(6, 21, 23, 30);
    startCore(QByteArray());
    QVERIFY(m_pub->isCapturing());
    newMessages();
    const QTimer* timer = scheduleOf(*m_pub).findChild<QTimer*>();
    QVERIFY(!timer->isActive());

    Settings s = m_pub->settings();
    s.Schedule = 2;
    s.ScheduleFrom = QStringLiteral("22:00");
    s.ScheduleTo = QStringLiteral("06:00");
    m_pub->applySettings(s);
    QVERIFY(m_pub->isCapturing());
    QCOMPARE(newMessages(), QStringList());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 6 * 3600 * 1000 + 30 * 60 * 1000);

    s.ScheduleTo = QStringLiteral("23:00");
    m_pub->applySettings(s);
    QVERIFY(!m_pub->isCapturing());
    QCOMPARE(newMessages(), QStringList{QStringLiteral("-- Capture window closed: paused until 22:00 --")});
    QCOMPARE(timer->interval(), 22 * 3600 * 1000 + 30 * 60 * 1000);
    QVERIFY(fetch(m_webPort).endsWith(m_offline));

    // Back to always: capture resumes until further notice and the timer rests.
    s.Schedule = 0;
    m_pub->applySettings(s);
    QVERIFY(m_pub->isCapturing());
    QCOMPARE(newMessages(),
             QStringList{QStringLiteral("-- Capture window open: capturing until further notice --")});
    QVERIFY(!timer->isActive());
}

void TestSchedule::clockJumpReplans()
{
    *m_now = paris(6, 21, 4, 0);
    startCore("Schedule=2\r\nFrom=07:00\r\nTo=21:00\r\n");
    QVERIFY(!m_pub->isCapturing());
    newMessages();
    const CaptureSchedule& schedule = scheduleOf(*m_pub);
    const QTimer* timer = schedule.findChild<QTimer*>();
    QCOMPARE(timer->interval(), 3 * 3600 * 1000);

    // The wall clock is set forward into the window: the plan follows at once, not three hours on.
    ClockJump* jump = schedule.findChild<ClockJump*>();
    QVERIFY(jump);
    *m_now = paris(6, 21, 12, 0);
    emit jump->jumped();
    QVERIFY(m_pub->isCapturing());
    QCOMPARE(newMessages(), QStringList{QStringLiteral("-- Capture window open: capturing until 21:00 --")});
    QCOMPARE(timer->interval(), 9 * 3600 * 1000);
}

PIXAMOOR_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
