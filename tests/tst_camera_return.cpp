/*
 * Runs a whole Publisher through a camera's loss and return. A scripted V4L2 layer supplies the
 * device nodes and frames, a real web server on a free port and an FTP test server receive the
 * pictures, and the history log, read in French, records the lost and back messages. Each row
 * picks how the camera is lost, what changes while it is gone and at which node number it
 * reappears. The test first sees live pictures reach the page, the stream and the upload. It then
 * sees all three switch to the offline picture, and finally sees capture resume unless the live
 * switch or the schedule holds it.
 */
#include "FreePort.h"
#include "FtpTestServer.h"
#include "LoopbackSocket.h"
#include "PublisherParts.h"
#include "ScriptedV4l2.h"
#include "TestMain.h"

#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/DriverList.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <poll.h>

namespace {
// Fixed clock at 14:07:09; the schedule row's 20:00 to 22:00 window leaves it outside.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));
const QString kCard = QStringLiteral("USB Cam");
const QString kBus = QStringLiteral("usb-0000:00:14.0-1");
// The returning camera carries these bus and by-id values again, while the twin uses others with
// the same card name.
const QString kById = QStringLiteral("usb-Maker_USB_Cam_0001-video-index0");
const QSize kSaved(32, 24); // the size saved for the camera; a fresh one starts at 64 x 48
constexpr int kLookMs = 30;

// Each value matches one fake failure in the switch after the first captures.
enum class Loss { Unplugged, MidFrame, StreamIoError };
enum class Meanwhile { Nothing, TwinOnItsNumber, LiveSwitchedOff, ScheduleCloses };

ScriptedV4l2::Node usbCamera(const QString& bus, const QString& byId)
{
    ScriptedV4l2::Node n;
    n.card = kCard;
    n.busInfo = bus;
    n.byId = byId;
    n.formats = {V4L2_PIX_FMT_RGB24};
    n.pixelFormat = V4L2_PIX_FMT_RGB24;
    // Two sizes, so finding kSaved rather than 64 x 48 on the node proves the saved size was
    // applied.
    n.sizes = {{64, 48}, kSaved};
    return n;
}

QByteArray rgbFrame(QColor colour)
{
    QByteArray out;
    // One pixel is three RGB24 bytes: 32 x 24 x 3 = 2304 bytes.
    for (int i = 0; i < kSaved.width() * kSaved.height(); ++i)
        out.append(char(colour.red())).append(char(colour.green())).append(char(colour.blue()));
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A missing upload reads as empty, which isCapture rejects, so the QTRY checks keep polling.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The body of GET / on the loopback, once the server closes the connection.
QByteArray fetchPicture(int port)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    const QByteArray request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QByteArray answer;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short send leaves the answer empty.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
        answer = readToEnd(fd, 5000);
    ::close(fd);
    const qsizetype body = answer.indexOf("\r\n\r\n");
    // Only a 200 answer with a header end gives a body: "HTTP/1.1 200 OK\r\n...\r\n\r\nXYZ" gives
    // XYZ.
    return answer.startsWith("HTTP/1.1 200") && body > 0 ? answer.mid(body + 4) : QByteArray();
}

// A viewer of /stream that reads one whole part at a time.
struct StreamViewer
{
    // -1 when the connection or the request failed; the test checks it before reading.
    int fd = -1;
    // Bytes received but not yet taken by nextPart; one read may hold the start of the next part.
    QByteArray buffer;

    explicit StreamViewer(int port) : fd(connectLoopback(port))
    {
        const QByteArray request = "GET /stream HTTP/1.1\r\nHost: localhost\r\n\r\n";
        if (fd >= 0 &&
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
            ::close(fd);
            fd = -1;
        }
    }
    ~StreamViewer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Copying is deleted so the descriptor is closed once.
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;

    bool readMore()
    {
        pollfd wait{fd, POLLIN, 0};
        // Waits up to 5 s; a timeout, an error or a closed connection all give false.
        if (::poll(&wait, 1, 5000) <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, got);
        return true;
    }
    // The next part's bytes; empty when the stream ended or is malformed.
    QByteArray nextPart()
    {
        static const QByteArray marker = "--pixamoorframe\r\n";
        for (;;) {
            const qsizetype start = buffer.indexOf(marker);
            const qsizetype headEnd = start < 0 ? -1 : buffer.indexOf("\r\n\r\n", start);
            if (headEnd > 0) {
                const qsizetype lengthAt = buffer.indexOf("Content-Length: ", start);
                // Content-Length must lie inside this part's header, or the part is treated as
                // malformed.
                if (lengthAt < 0 || lengthAt > headEnd)
                    return {};
                // 16 is the length of "Content-Length: "; "Content-Length: 2304" before the blank
                // line gives 2304.
                const qsizetype length =
                    buffer.mid(lengthAt + 16, headEnd - lengthAt - 16).trimmed().toLongLong();
                while (buffer.size() < headEnd + 4 + length) {
                    if (!readMore())
                        return {};
                }
                QByteArray part = buffer.mid(headEnd + 4, length);
                // Everything up to the end of this part goes, including any bytes before the
                // marker.
                buffer.remove(0, headEnd + 4 + length);
                return part;
            }
            // No complete header yet: read more and search again from the buffer's start.
            if (!readMore())
                return {};
        }
    }
};

bool sameColour(const QImage& image, QColor want)
{
    if (image.isNull())
        return false;
    // The centre pixel, away from the corner texts; a difference under 12 per channel absorbs JPEG
    // loss, so (20,180,40) decoded as (24,176,43) passes.
    const QColor got = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(got.red() - want.red()) < 12 && std::abs(got.green() - want.green()) < 12 &&
           std::abs(got.blue() - want.blue()) < 12;
}

// A capture of the camera: its saved size, the frame's colour in the middle (the corner texts
// stay in the corners).
bool isCapture(const QByteArray& jpeg, QColor colour)
{
    if (jpeg.isEmpty())
        return false;
    const QImage image = JpegCodec::decode(jpeg);
    // Requiring kSaved also rejects the 48 x 36 offline picture whatever its colour.
    return image.size() == kSaved && sameColour(image, colour);
}
} // namespace

// Declared so the QTest data columns can hold these enums.
Q_DECLARE_METATYPE(Loss)
Q_DECLARE_METATYPE(Meanwhile)

// A camera that goes away while the program publishes (unplugged, failing) and comes back, maybe
// under another /dev/videoN: the core with its real web server, stream and FTP uploads, over the
// scripted V4L2 seam.
class TestCameraReturn : public QObject
{
    Q_OBJECT
private slots:
    // The French table gives the lost and back texts the log is searched for.
    void initTestCase() { LoadLanguageTable(QStringLiteral("FR")); }
    void goneAndBack_data();
    void goneAndBack();
};

void TestCameraReturn::goneAndBack_data()
{
    QTest::addColumn<Loss>("loss");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<int>("comesBackAt"); // -1: not unplugged, its node stays

    QTest::newRow("unplugged, back at its number") << Loss::Unplugged << Meanwhile::Nothing << 0;
    QTest::newRow("gone mid-frame, its twin on the old number, back under another")
        << Loss::MidFrame << Meanwhile::TwinOnItsNumber << 3;
    // -1: the node stays and the camera is reopened on node 0.
    QTest::newRow("EIO on the stream, reopened") << Loss::StreamIoError << Meanwhile::Nothing << -1;
    QTest::newRow("live capture switched off meanwhile")
        << Loss::Unplugged << Meanwhile::LiveSwitchedOff << 2;
    QTest::newRow("outside the schedule's window meanwhile")
        << Loss::Unplugged << Meanwhile::ScheduleCloses << 2;
}

void TestCameraReturn::goneAndBack()
{
    QFETCH(Loss, loss);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(int, comesBackAt);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The program folder goes under the temporary folder and the reset makes it take effect.
    qputenv("PIXAMOOR_HOME", dir.path().toUtf8());
    ProgramFolder::reset();
    HistoryLog history;
    history.setFilePath(dir.filePath(QStringLiteral("pixamoor.log")));
    // Counts log lines whose second field equals the text exactly, so a message told twice gives
    // 2.
    auto entries = [&history](const QString& text) {
        int count = 0;
        for (const QString& line : history.lines())
            count += HistoryLog::splitLine(line).at(1) == text;
        return count;
    };
    const QString lost = QStringLiteral("-- Caméra « USB Cam » perdue, en attente de son retour --");
    const QString back = QStringLiteral("-- Caméra « USB Cam » de retour --");

    ScriptedV4l2 fake;
    fake.addNode(0, usbCamera(kBus, kById));
    // Its twin, on another port: the same card name.
    const ScriptedV4l2::Node twin = usbCamera(QStringLiteral("usb-0000:00:14.0-2"),
                                              QStringLiteral("usb-Maker_USB_Cam_0002-video-index0"));
    // Two nodes with one card name give two descriptions, the second marked " (2)".
    fake.addNode(1, twin);

    const QString root = dir.filePath(QStringLiteral("ftproot"));
    QVERIFY(QDir().mkpath(root));
    FtpTestServer ftp;
    FtpTestServer::Options account;
    // The default account's user and password are copied into the settings below.
    QVERIFY(ftp.start(root, dir.filePath(QStringLiteral("ftp.log")), account));
    const QString uploaded = root + QStringLiteral("/live.jpg");

    const QString offline = dir.filePath(QStringLiteral("offline.jpg"));
    {
        // A size other than kSaved, so the offline picture is never taken for a capture.
        QImage picture(QSize(48, 36), QImage::Format_RGB32);
        picture.fill(QColor(200, 0, 200));
        JpegCodec::writeFile(offline, JpegCodec::encode(picture, 90));
    }
    // The exact bytes expected from the page, the stream and the upload while the camera is gone.
    const QByteArray offlineBytes = fileBytes(offline);

    Services services;
    services.clock = [] { return kNow; };
    const V4l2Functions functions = fake.functions();
    services.drivers = [functions] {
        // Each call enumerates the fake's current nodes, so nodes added later can be found.
        return DriverList::enumerate(functions, {}, QString(), V4l2Device::Options{kLookMs, 20});
    };
    Publisher pub(history, services);
    const int webPort = freePort();
    Settings s = pub.settings();
    s.Freq = 1;
    s.UseEnd = true;
    // The offline picture the checks below expect while the camera is gone.
    s.EndImage = offline;
    s.WebActif = true;
    s.WebPort = webPort;
    s.StreamFps = 10;
    s.FtpActif = true;
    s.FtpHost = QStringLiteral("127.0.0.1");
    s.FtpPort = ftp.port();
    s.FtpUser = account.user;
    s.FtpPass = account.password;
    s.FtpPath = QStringLiteral("live.jpg");
    s.Driver = kCard;
    // The saved size under the card name, checked on the node at connection and on return.
    s.setCameraSize(kCard, kSaved);
    // An empty string means the settings were accepted.
    QCOMPARE(pub.applySettings(s), QString());
    pub.createFolders();
    // As the start does: the saved driver by its description, then the server and the schedule.
    QCOMPARE(pub.driverDescriptions(), (QStringList{kCard, kCard + QStringLiteral(" (2)")}));
    // The saved description resolves to the first of the two same-named cameras, node 0.
    pub.connectDriver(pub.findDriver(pub.settings().Driver));
    pub.startWeb();
    QVERIFY(pub.webListening());
    pub.startSchedule();
    QCOMPARE(fake.size(0), kSaved);

    const QColor before(20, 180, 40);
    fake.pushFrame(0, rgbFrame(before));
    QTRY_VERIFY(!pub.camera().latestFrame().isNull());
    // Connected before live capture starts, so the stream is seen from its start.
    StreamViewer viewer(webPort);
    QVERIFY(viewer.fd >= 0);
    pub.setLive(true);
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(fetchPicture(webPort), before), 10000);
    // Uploads get a longer wait than the page and the stream.
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(fileBytes(uploaded), before), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(viewer.nextPart(), before), 10000);

    switch (loss) {
    case Loss::Unplugged:
        fake.unplug(0);
        break;
    case Loss::MidFrame:
        // The frame pushed before the node disappears is never checked as a capture.
        fake.pushFrameThenUnplug(0, rgbFrame(QColor(250, 250, 0)), 100);
        break;
    case Loss::StreamIoError:
        // The descriptors fail with EIO but the node stays, hence comesBackAt -1.
        fake.failDescriptors(0, EIO);
        break;
    }
    // Told once; the offline picture is published as when live capture is off, the server and
    // the stream go on with it.
    QTRY_COMPARE(entries(lost), 1);
    QVERIFY(pub.isCameraGone());
    QVERIFY(pub.isLive()); // the user's switch is left as it was
    QVERIFY(!pub.isCapturing());
    QVERIFY(!cycleOf(pub).timerOn());
    QCOMPARE(fetchPicture(webPort), offlineBytes);
    // The upload, the page and the stream all carry the offline file's own bytes.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(uploaded), offlineBytes, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.nextPart(), offlineBytes, 10000);
    QCOMPARE(pub.shownPicture().size(), QSize(48, 36));

    switch (meanwhile) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::TwinOnItsNumber:
        // The twin fills the old number; its bus and by-id differ, and it must not stream while
        // the camera is away.
        fake.addNode(0, twin);
        break;
    case Meanwhile::LiveSwitchedOff:
        pub.switchLive();
        QVERIFY(!pub.isLive());
        break;
    case Meanwhile::ScheduleCloses: {
        Settings closed = pub.settings();
        // The window from 20:00 to 22:00 excludes the fixed 14:07:09.
        closed.Schedule = 2;
        closed.ScheduleFrom = QStringLiteral("20:00");
        closed.ScheduleTo = QStringLiteral("22:00");
        pub.applySettings(closed);
        break;
    }
    }
    if (comesBackAt >= 0) {
        // Looked for again and again, told no more, nothing else taken for it.
        const int looks = fake.opens(0);
        // At least two more opens on node 0 show the search repeats.
        QTRY_VERIFY(fake.opens(0) >= looks + 2);
        QCOMPARE(entries(lost), 1);
        QVERIFY(!fake.streaming(0));
        QVERIFY(!fake.streaming(1));
        QCOMPARE(fetchPicture(webPort), offlineBytes);
        fake.addNode(comesBackAt, usbCamera(kBus, kById));
    }
    // -1 maps to node 0 for the EIO row.
    const int node = std::max(comesBackAt, 0);
    QTRY_VERIFY(fake.streaming(node));
    QCOMPARE(fake.size(node), kSaved); // the saved size again, not the fresh camera's own
    QCOMPARE(entries(back), 0);        // not back before it delivers

    const QColor after(30, 60, 220);
    fake.pushFrame(node, rgbFrame(after));
    // The back message appears only after a frame is delivered, and only once.
    QTRY_COMPARE(entries(back), 1);
    QCOMPARE(entries(lost), 1);
    QVERIFY(!pub.isCameraGone());
    if (meanwhile == Meanwhile::LiveSwitchedOff || meanwhile == Meanwhile::ScheduleCloses) {
        // The user's wish, or the schedule, holds capture: the offline picture stays.
        QVERIFY(!pub.isCapturing());
        QVERIFY(!cycleOf(pub).timerOn());
        QCOMPARE(fetchPicture(webPort), offlineBytes);
        QCOMPARE(viewer.nextPart(), offlineBytes);
        return;
    }
    // Capture resumes by itself: the page, the stream and the uploads show the camera again.
    QVERIFY(pub.isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(fetchPicture(webPort), after), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(viewer.nextPart(), after), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isCapture(fileBytes(uploaded), after), 20000);
}

PIXAMOOR_TEST_MAIN(TestCameraReturn)
#include "tst_camera_return.moc"
