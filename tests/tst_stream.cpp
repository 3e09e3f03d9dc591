#include "FreePort.h"
#include "LoopbackSocket.h"
#include "TestMain.h"
#include "app/LiveStream.h"
#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "model/NewestFrame.h"
#include "net/StreamText.h"
#include "net/StreamViewer.h"
#include "net/Web.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray jpegOf(QColor colour, QSize size = {64, 48})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return JpegCodec::encode(img, 80);
}

// Reads more of the answer; false when the server closed or nothing came in time.
bool readMore(int fd, QByteArray& into, int timeoutMs = 10000)
{
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    into.append(buffer, got);
    return true;
}

// A multipart answer read as it comes: the header block, then whole parts.
struct StreamReader
{
    int fd;
    QByteArray buffer;
    QByteArray header;

    bool readHeader()
    {
        while (!buffer.contains("\r\n\r\n")) {
            if (!readMore(fd, buffer))
                return false;
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n") + 4;
        header = buffer.left(end);
        buffer.remove(0, end);
        return true;
    }
    // The next part's type and bytes; an empty type when the stream ended or is malformed.
    std::pair<QByteArray, QByteArray> readPart()
    {
        while (!buffer.contains("\r\n\r\n")) {
            if (!readMore(fd, buffer))
                return {};
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n") + 4;
        const QList<QByteArray> lines = buffer.left(end - 4).split('\n');
        if (lines.size() != 3 || lines[0] != "--pixamoorframe\r" || !lines[1].startsWith("Content-Type: ") ||
            !lines[2].startsWith("Content-Length: "))
            return {};
        const QByteArray type = lines[1].mid(14).chopped(1);
        const qsizetype length = lines[2].mid(16).toLongLong();
        while (buffer.size() < end + length + 2) {
            if (!readMore(fd, buffer))
                return {};
        }
        if (buffer.mid(end + length, 2) != "\r\n")
            return {};
        QByteArray bytes = buffer.mid(end, length);
        buffer.remove(0, end + length + 2);
        return {type, bytes};
    }
};

// The state a snapshot provider hands out, changed by the test while the encoder reads it.
struct SharedSnapshot
{
    mutable std::mutex mutex;
    PublishSnapshot snapshot;
    PublishSnapshot get() const
    {
        std::lock_guard lock(mutex);
        return snapshot;
    }
    void set(const std::function<void(PublishSnapshot&)>& change)
    {
        std::lock_guard lock(mutex);
        change(snapshot);
    }
};
} // namespace

// The live stream's frames: one encoder for every viewer, working only while someone watches,
// the newest frame handed over without a queue, and the still picture while live capture is off.
class TestStream : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void slowViewerSkipsToTheNewest();
    void viewerSendsOneWholeFrameAtATime();
    void partsCarryTypeAndLength();
    void encoderWorksOnlyWhileWatched();
    void framesAreStampedLikeThePublishedPicture();
    void stillIsSentAgainEveryFreq_data();
    void stillIsSentAgainEveryFreq();
    void switchingLiveOnWakesTheEncoder();
    void publisherStreamsItsCameraAcrossADriverChange();
    void streamOnTheWire();
    void viewerHasAnEntryOfItsOwn_data();
    void viewerHasAnEntryOfItsOwn();
    void stalledViewerHoldsUpNobody();
    void closedViewersNeverReachAnotherClient();
    void idleStreamOutlivesTheDeadline();
    void switchingTheStreamOffEndsIt();
    void windowMoveEncodesNoFrame();
    void otherAnswers_data();
    void otherAnswers();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_history;
};

void TestStream::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    ProgramFolder::reset();
    m_history = std::make_unique<HistoryLog>();
    m_history->setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
}

void TestStream::cleanup()
{
    m_history.reset();
    m_dir.reset();
}

void TestStream::slowViewerSkipsToTheNewest()
{
    NewestFrame frames;
    std::atomic<int> toldA{0};
    std::atomic<int> toldB{0};
    const auto now = std::chrono::steady_clock::now();

    // Nobody watching: nothing is kept.
    frames.publish(jpegOf(Qt::red), "image/jpeg", now);
    QVERIFY(!frames.newest());

    const quint64 a = frames.addViewer([&] { ++toldA; });
    const quint64 b = frames.addViewer([&] { ++toldB; });
    QCOMPARE(frames.viewers(), 2);

    frames.publish(jpegOf(Qt::red), "image/jpeg", now);
    // Viewer A is busy sending frame 1 and holds it; B reads nothing at all.
    const NewestFrame::Frame sending = frames.newest();
    QCOMPARE(sending.sequence, quint64(1));
    std::weak_ptr<const QByteArray> second;
    frames.publish(jpegOf(Qt::green), "image/jpeg", now);
    second = frames.newest().bytes;
    for (int i = 0; i < 3; ++i)
        frames.publish(jpegOf(Qt::blue), "image/jpeg", now);

    // Each viewer was told of every frame, but only the one being sent and the newest exist.
    QCOMPARE(toldA.load(), 5);
    QCOMPARE(toldB.load(), 5);
    QVERIFY(second.expired());
    const NewestFrame::Frame newest = frames.newest();
    QCOMPARE(newest.sequence, quint64(5));
    QCOMPARE(*newest.bytes, jpegOf(Qt::blue));
    QCOMPARE(*sending.bytes, jpegOf(Qt::red));
    QCOMPARE(newest.contentType, QByteArray("image/jpeg"));

    // A viewer that left is told nothing more; the last one leaving drops the frame.
    frames.removeViewer(a);
    frames.publish(jpegOf(Qt::white), "image/jpeg", now);
    QCOMPARE(toldA.load(), 5);
    QCOMPARE(toldB.load(), 6);
    std::weak_ptr<const QByteArray> last = frames.newest().bytes;
    frames.removeViewer(b);
    QCOMPARE(frames.viewers(), 0);
    QVERIFY(!frames.newest());
    QVERIFY(last.expired());
}

void TestStream::viewerSendsOneWholeFrameAtATime()
{
    NewestFrame frames;
    frames.addViewer({});
    StreamViewer viewer(frames);
    const auto now = std::chrono::steady_clock::now();
    QVERIFY(!viewer.next()); // nothing yet

    frames.publish("one", "image/jpeg", now);
    const auto first = viewer.next();
    QVERIFY(first);
    QCOMPARE(*first->bytes, QByteArray("one"));
    // While it goes out, newer frames wait in the hand-off, replacing each other.
    frames.publish("two", "image/jpeg", now);
    frames.publish("three", "image/jpeg", now);
    QVERIFY(!viewer.next());
    viewer.sent();
    const auto newest = viewer.next();
    QVERIFY(newest);
    QCOMPARE(*newest->bytes, QByteArray("three"));
    viewer.sent();
    // Nothing newer: nothing is sent twice.
    QVERIFY(!viewer.next());
    QCOMPARE(viewer.lastSent(), quint64(3));
}

void TestStream::partsCarryTypeAndLength()
{
    const QByteArray header =
        StreamText::header("Tue, 05 Mar 2024 14:07:09 GMT", "WebCam Pixamoor 1.0 PRE h");
    QVERIFY(header.startsWith(
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=pixamoorframe\r\n"));
    QVERIFY(header.endsWith("\r\nConnection: close\r\n\r\n"));
    QVERIFY(!header.contains("Refresh"));
    QVERIFY(!header.contains("Content-Length"));
    QCOMPARE(StreamText::partHeader("image/bmp", 1234),
             QByteArray("--pixamoorframe\r\nContent-Type: image/bmp\r\nContent-Length: 1234\r\n\r\n"));
}

void TestStream::encoderWorksOnlyWhileWatched()
{
    NewestFrame frames;
    SharedSnapshot shared;
    shared.set([](PublishSnapshot& s) { s.live = true; });
    TestPatternDevice camera;
    camera.setFrameSize({320, 240});
    camera.open();
    LiveStream stream(
        frames, [&] { return shared.get(); }, [&] { return camera.latestFrame(); });
    stream.setOptions({10, 75, {}});
    stream.start();

    QTRY_VERIFY(stream.waitingForViewers());
    QCOMPARE(stream.framesMade(), quint64(0));

    std::atomic<int> told{0};
    const quint64 viewer = frames.addViewer([&] { ++told; });
    QTRY_VERIFY(told >= 3);
    const NewestFrame::Frame frame = frames.newest();
    QVERIFY(frame);
    QCOMPARE(frame.contentType, QByteArray("image/jpeg"));
    const QImage decoded = JpegCodec::decode(*frame.bytes);
    QCOMPARE(decoded.size(), QSize(320, 240));
    QVERIFY(stream.lastEncodeTime().count() > 0);

    frames.removeViewer(viewer);
    QTRY_VERIFY(stream.waitingForViewers());
    QVERIFY(!frames.newest());

    // A viewer coming back gets frames again, and stop ends the encoder while it works.
    told = 0;
    frames.addViewer([&] { ++told; });
    QTRY_VERIFY(told >= 1);
    stream.stop();
    QVERIFY(!stream.waitingForViewers());
}

void TestStream::framesAreStampedLikeThePublishedPicture()
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 150));
    LiveStream::Options options;
    options.fps = 20;
    options.quality = 70;
    options.corners[HG].Text = QStringLiteral("%t");
    options.corners[HG].Font = QFont(QStringLiteral("Liberation Sans"));
    options.corners[HG].Font->setPointSize(14);
    options.corners[HG].BackColor = 0x0000FF; // red box
    options.corners[BD].Text = QStringLiteral("Pixamoor");
    options.corners[BD].Font = QFont(QStringLiteral("Liberation Sans"));
    options.corners[BD].Outline = true;

    NewestFrame frames;
    SharedSnapshot shared;
    shared.set([](PublishSnapshot& s) { s.live = true; });
    LiveStream stream(
        frames, [&] { return shared.get(); }, [&] { return picture; }, [] { return kNow; });
    stream.setOptions(options);
    std::atomic<int> told{0};
    frames.addViewer([&] { ++told; });
    stream.start();
    QTRY_VERIFY(told >= 1);

    QImage expected = picture;
    DrawCornerTexts(expected, options.corners, [] { return kNow; });
    QCOMPARE(*frames.newest().bytes, JpegCodec::encode(expected, options.quality));
    // The camera's own picture is left as it was.
    QCOMPARE(picture.pixelColor(2, 2), QColor(90, 120, 150));
    const QImage decoded = JpegCodec::decode(*frames.newest().bytes);
    QVERIFY(decoded.pixelColor(2, 2).red() > 200);
    QVERIFY(decoded.pixelColor(2, 2).blue() < 60);
}

void TestStream::stillIsSentAgainEveryFreq_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("useEnd");
    QTest::addColumn<QString>("endImage");
    QTest::addColumn<QString>("expectedFile"); // relative to the program folder
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("offline picture") << false << true << "fin.jpg"
                                     << "fin.jpg" << QByteArray("image/jpeg");
    QTest::newRow("offline bitmap") << false << true << "fin.bmp"
                                    << "fin.bmp" << QByteArray("image/bmp");
    QTest::newRow("last picture when UseEnd is off") << false << false << "fin.jpg"
                                                     << "Capture/Capture2.jpg" << QByteArray("image/jpeg");
    QTest::newRow("live without a camera frame") << true << true << "fin.jpg"
                                                 << "Capture/Capture2.jpg" << QByteArray("image/jpeg");
}

void TestStream::stillIsSentAgainEveryFreq()
{
    QFETCH(bool, live);
    QFETCH(bool, useEnd);
    QFETCH(QString, endImage);
    QFETCH(QString, expectedFile);
    QFETCH(QByteArray, type);

    const QString home = ProgramFolder::path();
    QVERIFY(QDir().mkpath(home + QStringLiteral("Capture")));
    JpegCodec::writeFile(home + QStringLiteral("fin.jpg"), jpegOf(Qt::black));
    QImage bitmap(8, 8, QImage::Format_RGB888);
    bitmap.fill(Qt::yellow);
    QVERIFY(bitmap.save(home + QStringLiteral("fin.bmp"), "BMP"));
    JpegCodec::writeFile(home + QStringLiteral("Capture/Capture2.jpg"), jpegOf(Qt::green));
    JpegCodec::writeFile(home + QStringLiteral("Capture/Capture3.jpg"), jpegOf(Qt::magenta));

    NewestFrame frames;
    SharedSnapshot shared;
    shared.set([&](PublishSnapshot& s) {
        s.live = live;
        s.useEnd = useEnd;
        s.endImage = endImage;
        s.captureSlot = 2;
        s.pathCapture = home + QStringLiteral("Capture/");
        s.freq = 1;
    });
    std::atomic<bool> cameraAsked{false};
    LiveStream stream(
        frames, [&] { return shared.get(); },
        [&] {
            cameraAsked = true;
            return QImage();
        });
    std::atomic<int> told{0};
    frames.addViewer([&] { ++told; });
    stream.start();
    QTRY_VERIFY(told >= 1);
    NewestFrame::Frame first = frames.newest();
    QCOMPARE(*first.bytes, fileBytes(home + expectedFile));
    QCOMPARE(first.contentType, type);
    QCOMPARE(cameraAsked.load(), live);

    // Sent again after Freq seconds, so the connection stays open.
    QTRY_VERIFY(frames.newest().sequence > first.sequence);
    QCOMPARE(*frames.newest().bytes, *first.bytes);
}

void TestStream::switchingLiveOnWakesTheEncoder()
{
    const QString home = ProgramFolder::path();
    JpegCodec::writeFile(home + QStringLiteral("fin.jpg"), jpegOf(Qt::black));
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);

    NewestFrame frames;
    SharedSnapshot shared;
    shared.set([](PublishSnapshot& s) {
        s.useEnd = true;
        s.endImage = QStringLiteral("fin.jpg");
        s.freq = 3600; // the still's next turn is far away
    });
    LiveStream stream(
        frames, [&] { return shared.get(); }, [&] { return picture; });
    std::atomic<int> told{0};
    frames.addViewer([&] { ++told; });
    stream.start();
    QTRY_VERIFY(told >= 1);
    QCOMPARE(*frames.newest().bytes, jpegOf(Qt::black));

    shared.set([](PublishSnapshot& s) { s.live = true; });
    stream.wake();
    QTRY_COMPARE(JpegCodec::decode(*frames.newest().bytes).size(), QSize(160, 120));
}

void TestStream::publisherStreamsItsCameraAcrossADriverChange()
{
    Services services;
    services.clock = [] { return kNow; };
    services.hostLookup = [](const QString&) { return QString(); };
    const auto pattern = [](QSize size) {
        return [size] {
            auto dev = std::make_unique<TestPatternDevice>();
            dev->setFrameSize(size);
            return std::unique_ptr<CaptureDevice>(std::move(dev));
        };
    };
    services.drivers = [pattern] {
        return QList<DriverEntry>{{QStringLiteral("small"), pattern({320, 240})},
                                  {QStringLiteral("large"), pattern({640, 480})}};
    };
    Publisher pub(*m_history, services);
    Settings s = pub.settings();
    s.WebActif = false;
    s.StreamFps = 25;
    pub.applySettings(s);
    pub.setLive(true);
    pub.connectDriver(0);

    NewestFrame& frames = pub.streamFrames();
    std::atomic<int> told{0};
    const quint64 viewer = frames.addViewer([&] { ++told; });
    QTRY_VERIFY(told >= 1);
    QCOMPARE(JpegCodec::decode(*frames.newest().bytes).size(), QSize(320, 240));

    // The camera changes under the encoder while it works.
    pub.connectDriver(1);
    QTRY_COMPARE(JpegCodec::decode(*frames.newest().bytes).size(), QSize(640, 480));

    frames.removeViewer(viewer);
    QTRY_VERIFY(pub.liveStream().waitingForViewers());
    QVERIFY(!frames.newest());
}

namespace {
// The web server with the live stream of the test pattern, on a port of the system's choice.
struct StreamServer
{
    StreamServer(HistoryLog& history, int fps)
        : stream(
              frames, [this] { return shared.get(); }, [this] { return camera.latestFrame(); }),
          web([this] { return shared.get(); })
    {
        camera.setFrameSize({320, 240});
        camera.open();
        const QString capture = ProgramFolder::path() + QStringLiteral("Capture/");
        QDir().mkpath(capture);
        shared.set([fps, capture](PublishSnapshot& s) {
            s.live = true;
            s.streamFps = fps;
            s.captureSlot = 1;
            s.pathCapture = capture;
            s.displayVersion = QStringLiteral("1.0.0.1");
        });
        stream.setOptions({fps, 75, {}});
        stream.start();
        web.setHistoryLog(&history);
        web.setHostLookup([](const QString&) { return QStringLiteral("viewer.example"); });
        web.setStreamFrames(&frames);
        web.setDefaultPort(0);
        web.start();
    }
    ~StreamServer()
    {
        web.stop();
        stream.stop();
    }

    SharedSnapshot shared;
    NewestFrame frames;
    TestPatternDevice camera;
    LiveStream stream;
    Web web;
};

// The history entries of one kind: "DemandeFlux" for a stream, "DemandeImg" for a picture.
int requestsRecorded(const HistoryLog& history, const QString& key = QStringLiteral("DemandeFlux"))
{
    int count = 0;
    for (const QString& line : history.lines())
        count += HistoryLog::splitLine(line).at(1) == Msg(key);
    return count;
}

int openStream(int port, int receiveBuffer = 0)
{
    const int fd = connectLoopback(port, receiveBuffer);
    const QByteArray request = "GET /stream HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (fd >= 0 && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

void TestStream::streamOnTheWire()
{
    StreamServer server(*m_history, 25);
    QSignalSpy status(&server.web, &Web::webStatusChanged);
    const int before = requestsRecorded(*m_history);
    const int fd = openStream(server.web.boundPort());
    QVERIFY(fd >= 0);

    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    QVERIFY2(reader.header.startsWith("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                                      "boundary=pixamoorframe\r\n"),
             reader.header.constData());
    QVERIFY(reader.header.endsWith("Connection: close\r\n\r\n"));
    for (int i = 0; i < 5; ++i) {
        const auto [type, bytes] = reader.readPart();
        QCOMPARE(type, QByteArray("image/jpeg"));
        QCOMPARE(JpegCodec::decode(bytes).size(), QSize(320, 240));
    }
    // One entry for the whole stream, and the web status like any request.
    QTRY_COMPARE(requestsRecorded(*m_history), before + 1);
    QTRY_VERIFY(!status.isEmpty());
    QVERIFY(status.last().at(0).toString().contains(QStringLiteral("viewer.example")));
    QCOMPARE(server.web.connectionCount(), 1);

    // Stopping the server ends the stream at once.
    server.web.stop();
    QByteArray rest;
    while (readMore(fd, rest)) {
    }
    char byte;
    QCOMPARE(::recv(fd, &byte, 1, MSG_DONTWAIT), ssize_t(0));
    ::close(fd);
    QTRY_VERIFY(server.stream.waitingForViewers());
    QCOMPARE(server.frames.viewers(), 0);
    QCOMPARE(requestsRecorded(*m_history), before + 1);
}

void TestStream::viewerHasAnEntryOfItsOwn_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("viewer");
    QTest::newRow("French") << "FR" << QStringLiteral("Flux en direct demandé");
    QTest::newRow("English") << "US" << QStringLiteral("Live stream requested");
}

// A stream viewer is told apart from a single picture in the history; the picture's entry stays
// "Image demandée" in both languages.
void TestStream::viewerHasAnEntryOfItsOwn()
{
    QFETCH(QString, language);
    QFETCH(QString, viewer);
    LoadLanguageTable(language);
    StreamServer server(*m_history, 25);
    const int fd = openStream(server.web.boundPort());
    QVERIFY(fd >= 0);
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    const int still = connectLoopback(server.web.boundPort());
    QVERIFY(still >= 0);
    const QByteArray request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QCOMPARE(::send(still, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    QByteArray answer;
    while (readMore(still, answer)) {
    }
    ::close(still);

    auto messages = [this] {
        QStringList out;
        for (const QString& line : m_history->lines())
            out << HistoryLog::splitLine(line).at(1);
        return out;
    };
    QTRY_COMPARE(messages().count(viewer), 1);
    QTRY_COMPARE(messages().count(QStringLiteral("Image demandée")), 1);
    ::close(fd);
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestStream::stalledViewerHoldsUpNobody()
{
    StreamServer server(*m_history, 25);
    // A client that takes no byte for this long is dropped.
    server.web.setReadTimeout(std::chrono::milliseconds(1500));
    // A viewer that asks and never reads, with as little room as the system allows.
    const int stalled = openStream(server.web.boundPort(), 1);
    QVERIFY(stalled >= 0);
    QTRY_COMPARE(server.frames.viewers(), 1);

    // Its socket fills up; the next viewer still gets the frames as they are made.
    const int fd = openStream(server.web.boundPort());
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    // Parts keep coming while new frames are made: not only those already on their way.
    const quint64 made = server.stream.framesMade();
    while (server.stream.framesMade() < made + 8) {
        const auto [type, bytes] = reader.readPart();
        QCOMPARE(type, QByteArray("image/jpeg"));
        QVERIFY(!JpegCodec::decode(bytes).isNull());
    }

    // Taking no byte for the deadline, the stalled one is dropped; the other goes on. (The kernel
    // keeps taking a few bytes now and then while it packs the full buffer: that can take seconds.)
    QTRY_COMPARE_WITH_TIMEOUT(server.frames.viewers(), 1, 60000);
    QCOMPARE(server.web.connectionCount(), 1);
    QVERIFY(!reader.readPart().first.isEmpty());
    ::close(fd);
    ::close(stalled);
}

namespace {
// The whole answer to a plain request, up to the server's close.
QByteArray fetchAnswer(int port)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    const QByteArray request = "GET /cam.jpg HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        while (readMore(fd, answer)) {
        }
    }
    ::close(fd);
    return answer;
}
} // namespace

void TestStream::closedViewersNeverReachAnotherClient()
{
    // Frames keep coming fast while viewers go, some dropped at their deadline, some leaving by
    // themselves; the descriptors they give back are taken again by plain clients at once.
    StreamServer server(*m_history, 60);
    server.web.setReadTimeout(std::chrono::milliseconds(300));
    const QByteArray still = jpegOf(Qt::cyan);
    JpegCodec::writeFile(server.shared.get().captureFile(QStringLiteral(".jpg")), still);
    const int port = server.web.boundPort();

    std::vector<int> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(openStream(port, 1));
        QVERIFY(stalled.back() >= 0);
    }
    QTRY_COMPARE(server.frames.viewers(), int(stalled.size()));

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; server.frames.viewers() > 0 || round < 2; ++round) {
        QVERIFY2(std::chrono::steady_clock::now() < giveUp, "stalled viewers were not dropped");
        // A viewer that takes a part (or only the header) and hangs up while frames are sent to it.
        const int before = server.frames.viewers();
        const int leaving = openStream(port);
        QVERIFY(leaving >= 0);
        StreamReader reader{leaving, {}, {}};
        QVERIFY(reader.readHeader());
        if (round % 2 == 1)
            QVERIFY(!reader.readPart().first.isEmpty());
        ::close(leaving);

        // A plain client gets exactly the picture's answer, and nothing of any stream.
        const QByteArray answer = fetchAnswer(port);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"),
                 answer.left(200).constData());
        QVERIFY2(!answer.contains("--pixamoorframe"), answer.left(200).constData());
        const qsizetype end = answer.indexOf("\r\n\r\n") + 4;
        QVERIFY(
            answer.left(end).contains("\r\nContent-Length: " + QByteArray::number(still.size()) + "\r\n"));
        QCOMPARE(answer.mid(end), still);

        // The viewer that hung up is let go at the next frame.
        QTRY_VERIFY(server.frames.viewers() <= before);
    }
    for (int fd : stalled)
        ::close(fd);
    QTRY_COMPARE(server.frames.viewers(), 0);
    QTRY_COMPARE(server.web.connectionCount(), 0);
}

void TestStream::idleStreamOutlivesTheDeadline()
{
    StreamServer server(*m_history, 10);
    // Live capture off: the offline picture, sent again every second, far past the deadline.
    JpegCodec::writeFile(ProgramFolder::path() + QStringLiteral("fin.jpg"), jpegOf(Qt::darkRed));
    server.shared.set([](PublishSnapshot& s) {
        s.live = false;
        s.useEnd = true;
        s.endImage = QStringLiteral("fin.jpg");
        s.freq = 1;
    });
    server.stream.wake();
    server.web.setReadTimeout(std::chrono::milliseconds(150));

    const int fd = openStream(server.web.boundPort());
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    for (int i = 0; i < 3; ++i) {
        const auto [type, bytes] = reader.readPart();
        QCOMPARE(type, QByteArray("image/jpeg"));
        QCOMPARE(bytes, jpegOf(Qt::darkRed));
    }
    ::close(fd);
}

void TestStream::switchingTheStreamOffEndsIt()
{
    Services services;
    services.hostLookup = [](const QString&) { return QString(); };
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return std::unique_ptr<CaptureDevice>(std::move(dev));
                                   }}};
    };
    Publisher pub(*m_history, services);
    Settings s = pub.settings();
    s.WebActif = true;
    s.WebPort = freePort();
    pub.applySettings(s);
    pub.setLive(true);
    pub.connectDriver(0);
    pub.startWeb();
    QVERIFY(pub.webListening());

    const int fd = openStream(s.WebPort);
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    QVERIFY(!reader.readPart().first.isEmpty());

    s = pub.settings();
    s.StreamFps = 0;
    pub.applySettings(s);
    // The rest of what was under way, then the end; the server itself goes on.
    while (readMore(fd, reader.buffer)) {
    }
    char byte;
    QCOMPARE(::recv(fd, &byte, 1, MSG_DONTWAIT), ssize_t(0));
    ::close(fd);
    QTRY_COMPARE(pub.streamFrames().viewers(), 0);
    QVERIFY(pub.webListening());
}

void TestStream::windowMoveEncodesNoFrame()
{
    // Live capture off: the viewer gets the offline picture, again only after an hour.
    const QString home = ProgramFolder::path();
    JpegCodec::writeFile(home + QStringLiteral("fin.jpg"), jpegOf(Qt::black));
    JpegCodec::writeFile(home + QStringLiteral("autre.jpg"), jpegOf(Qt::red));
    Services services;
    services.hostLookup = [](const QString&) { return QString(); };
    Publisher pub(*m_history, services);
    Settings s = pub.settings();
    s.WebActif = true;
    s.WebPort = freePort();
    s.UseEnd = true;
    s.EndImage = QStringLiteral("fin.jpg");
    s.Freq = 3600;
    pub.applySettings(s);
    pub.startWeb();
    QVERIFY(pub.webListening());

    const int fd = openStream(s.WebPort);
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    QCOMPARE(reader.readPart().second, jpegOf(Qt::black));
    // Counted once handed over: the viewer may read the part first.
    QTRY_COMPARE(pub.liveStream().framesMade(), quint64(1));
    const quint64 wakes = pub.streamFrames().wakes();

    // The window dragged around: its place is stored, and only that.
    QSignalSpy keys(&pub, &Publisher::keysChanged);
    for (int x = 10; x < 60; x += 10) {
        s = pub.settings();
        s.MainLeft = QString::number(x);
        s.MainTop = QString::number(x / 2);
        pub.applySettings(s);
    }
    QCOMPARE(keys.count(), 5);
    for (const QList<QVariant>& change : keys)
        QCOMPARE(change.at(0).value<SettingsKeys>().names(),
                 (QStringList{QStringLiteral("[Setup] Main.Left"), QStringLiteral("[Setup] Main.Top")}));
    QCOMPARE(pub.streamFrames().wakes(), wakes);

    // Another offline picture is the very next part the viewer reads: nothing came in between.
    s = pub.settings();
    s.EndImage = QStringLiteral("autre.jpg");
    pub.applySettings(s);
    QCOMPARE(reader.readPart().second, jpegOf(Qt::red));
    QTRY_COMPARE(pub.liveStream().framesMade(), quint64(2));
    ::close(fd);
}

void TestStream::otherAnswers_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("parts");

    QTest::newRow("HEAD: the header alone") << 10 << QByteArray("HEAD /stream HTTP/1.1") << true << false;
    QTest::newRow("with a query") << 10 << QByteArray("GET /stream?t=1 HTTP/1.1") << true << true;
    QTest::newRow("another path") << 10 << QByteArray("GET /stream.jpg HTTP/1.1") << false << false;
    QTest::newRow("POST") << 10 << QByteArray("POST /stream HTTP/1.1") << false << false;
    QTest::newRow("switched off") << 0 << QByteArray("GET /stream HTTP/1.1") << false << false;
}

void TestStream::otherAnswers()
{
    QFETCH(int, fps);
    QFETCH(QByteArray, request);
    QFETCH(bool, stream);
    QFETCH(bool, parts);

    StreamServer server(*m_history, fps);
    // A still to serve when the stream does not answer.
    JpegCodec::writeFile(server.shared.get().captureFile(QStringLiteral(".jpg")), jpegOf(Qt::cyan));
    const int fd = connectLoopback(server.web.boundPort());
    QVERIFY(fd >= 0);
    const QByteArray whole = request + "\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n";
    QCOMPARE(::send(fd, whole.constData(), size_t(whole.size()), MSG_NOSIGNAL), ssize_t(whole.size()));
    StreamReader reader{fd, {}, {}};
    QVERIFY(reader.readHeader());
    QCOMPARE(reader.header.contains("multipart/x-mixed-replace"), stream);
    if (!stream) {
        // The still, exactly as any path gets it.
        QVERIFY(reader.header.startsWith("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"));
        QVERIFY(reader.header.contains("\r\nRefresh: "));
    } else if (parts) {
        QCOMPARE(reader.readPart().first, QByteArray("image/jpeg"));
    } else {
        // HEAD: nothing after the header, and the connection closes.
        QVERIFY(!readMore(fd, reader.buffer));
        QCOMPARE(reader.buffer, QByteArray());
    }
    ::close(fd);
}

PIXAMOOR_TEST_MAIN(TestStream)
#include "tst_stream.moc"
