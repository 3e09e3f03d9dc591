#include "BuildConfig.h"
#include "FakeHosts.h"
#include "FreePort.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "model/PublishSnapshot.h"
#include "net/HostName.h"
#include "net/HostNameCache.h"
#include "net/HttpText.h"
#include "net/Web.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
const QStringList kHeaderOrder{"Content-Type", "Content-Length", "Date",         "Refresh",
                               "Expires",      "Server",         "Last-Modified"};

// The program's state as the server reads it, changed by the test between requests.
struct State
{
    std::mutex mutex;
    PublishSnapshot snapshot;
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, or what came before the time ran out.
QByteArray readToEnd(int fd, int timeoutMs = 10000)
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0)
            return all;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return all;
        all.append(buffer, got);
    }
}

// One request on a fresh connection: the raw answer.
QByteArray exchange(int port, const QByteArray& request)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    const QByteArray answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

struct Answer
{
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QStringList names() const
    {
        QStringList list;
        for (const auto& h : headers)
            list << QString::fromLatin1(h.first);
        return list;
    }
    QByteArray value(const char* name) const
    {
        for (const auto& h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

Answer parse(const QByteArray& raw)
{
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    a.statusLine = lines.value(0).chopped(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(": ");
        a.headers.append({line.left(colon), line.mid(colon + 2)});
    }
    a.body = raw.mid(end + 4);
    return a;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray jpeg(QColor color)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(color);
    return JpegCodec::encode(image, 80);
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestWeb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerOnTheWire_data();
    void answerOnTheWire();
    void fileChosen_data();
    void fileChosen();
    void missingFileAnswers500();
    void otherMethodsAnsweredEmpty_data();
    void otherMethodsAnsweredEmpty();
    void malformedRequests_data();
    void malformedRequests();
    void statusAndTray_data();
    void statusAndTray();
    void antiFloodStillUpdatesStatus();
    void freqChangeSeenAtNextRequest();
    void portChange();
    void portInUseFails();
    void stalledRequestDropped_data();
    void stalledRequestDropped();
    void clientLeavingMidTransfer();
    void manyClientsAtOnce();
    void outOfDescriptorsKeepsListening();
    void contentType_data();
    void contentType();
    void hostNamesKeptTenMinutes();
    void oneLookupForConcurrentAsks();

private:
    QByteArray request(const QByteArray& raw) { return exchange(m_web->boundPort(), raw); }
    QStringList historyMessages() const;
    QString capturePath(int slot) const
    {
        return m_dir->filePath(QStringLiteral("Capture/Capture%1.jpg").arg(slot));
    }
    void setState(bool live, bool useEnd, const QString& endImage, int freq = 10);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Web> m_web;
    QString m_server;
};

void TestWeb::initTestCase()
{
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    LoadLanguageTable(QStringLiteral("US"));
}

void TestWeb::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative offline pictures are looked for in the program folder.
    qputenv("PIXAMOOR_HOME", m_dir->path().toLocal8Bit());
    ProgramFolder::reset();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Capture")));
    writeFile(capturePath(1), jpeg(Qt::red));
    writeFile(capturePath(2), jpeg(Qt::green));

    m_log = std::make_unique<HistoryLog>();
    m_log->setHostLookup(&IpToHostName); // as the program hands it over
    m_log->setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));

    m_state = std::make_shared<State>();
    m_state->snapshot.live = true;
    m_state->snapshot.captureSlot = 2;
    m_state->snapshot.pathCapture = m_dir->filePath(QStringLiteral("Capture/"));
    m_state->snapshot.displayVersion = QStringLiteral("1.0.0.1 du 05/03/2024");
    m_server = QStringLiteral("WebCam Pixamoor 1.0.0.1 du 05/03/2024 PRE ") +
               QUrl(QStringLiteral(PIXAMOOR_SITE)).host();

    const std::shared_ptr<State> state = m_state;
    m_web = std::make_unique<Web>([state] {
        std::lock_guard lock(state->mutex);
        return state->snapshot;
    });
    m_web->setHistoryLog(m_log.get());
    m_web->setDefaultPort(0);
    m_web->start();
    QVERIFY(m_web->isActive());
    QVERIFY(m_web->boundPort() > 0);
}

void TestWeb::cleanup()
{
    m_web.reset();
    m_log.reset();
    m_dir.reset();
    qunsetenv("PIXAMOOR_HOME");
    ProgramFolder::reset();
}

void TestWeb::setState(bool live, bool useEnd, const QString& endImage, int freq)
{
    std::lock_guard lock(m_state->mutex);
    m_state->snapshot.live = live;
    m_state->snapshot.useEnd = useEnd;
    m_state->snapshot.endImage = endImage;
    m_state->snapshot.freq = freq;
}

QStringList TestWeb::historyMessages() const
{
    QStringList messages;
    for (const QString& line : m_log->lines())
        messages << HistoryLog::splitLine(line).at(1) + u'|' + HistoryLog::splitLine(line).at(2);
    return messages;
}

void TestWeb::answerOnTheWire_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("body");
    QTest::newRow("GET /") << QByteArray("GET / HTTP/1.1\r\nHost: cam\r\n\r\n") << true;
    QTest::newRow("GET with path and query")
        << QByteArray("GET /images/cam.jpg?size=large&x=%20y HTTP/1.1\r\nHost: cam\r\nUser-Agent: t\r\n\r\n")
        << true;
    QTest::newRow("HTTP/1.0 favicon") << QByteArray("GET /favicon.ico HTTP/1.0\r\n\r\n") << true;
    QTest::newRow("POST with a form body")
        << QByteArray(
               "POST /form HTTP/1.1\r\nHost: cam\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 11\r\n\r\na=1&b=hello")
        << true;
    QTest::newRow("HEAD: header only") << QByteArray("HEAD / HTTP/1.1\r\nHost: cam\r\n\r\n") << false;
}

void TestWeb::answerOnTheWire()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, body);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray raw = this->request(request);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const Answer answer = parse(raw);
    const QByteArray date = answer.value("Date");
    QSet<QByteArray> dates;
    for (qint64 t = before; t <= after; ++t)
        dates.insert(HttpText::date(std::time_t(t)));
    QVERIFY2(dates.contains(date), date.constData());
    const QByteArray picture = readFile(capturePath(2));
    const QByteArray expected = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: image/jpeg\r\n"
                                "Content-Length: " +
                                QByteArray::number(picture.size()) +
                                "\r\n"
                                "Date: " +
                                date +
                                "\r\n"
                                "Refresh: 10\r\n"
                                "Expires: 0\r\n"
                                "Server: " +
                                m_server.toLatin1() +
                                "\r\n"
                                "Last-Modified: " +
                                date + "\r\n\r\n" + (body ? picture : QByteArray());
    QCOMPARE(raw, expected);
    QVERIFY(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                              "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                              "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                .match(QString::fromLatin1(date))
                .hasMatch());
    QCOMPARE(historyMessages(), QStringList{QStringLiteral("Image demandée|127.0.0.1 (localhost)")});
}

void TestWeb::fileChosen_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("useEnd");
    QTest::addColumn<QString>("endImage"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("served");   // the same
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("live: newest capture") << true << true << "@/offline.bmp"
                                          << "@/Capture/Capture2.jpg" << QByteArray("image/jpeg");
    QTest::newRow("live off without UseEnd: last capture")
        << false << false << "@/offline.bmp"
        << "@/Capture/Capture2.jpg" << QByteArray("image/jpeg");
    QTest::newRow("live off with UseEnd: bitmap") << false << true << "@/offline.bmp"
                                                  << "@/offline.bmp" << QByteArray("image/bmp");
    QTest::newRow("relative offline picture: program folder") << false << true << "offline.bmp"
                                                              << "@/offline.bmp" << QByteArray("image/bmp");
    QTest::newRow("offline JPEG, upper-case extension") << false << true << "@/Hors ligne.JPEG"
                                                        << "@/Hors ligne.JPEG" << QByteArray("image/jpeg");
}

void TestWeb::fileChosen()
{
    QFETCH(bool, live);
    QFETCH(bool, useEnd);
    QFETCH(QString, endImage);
    QFETCH(QString, served);
    QFETCH(QByteArray, type);

    QImage offline(64, 48, QImage::Format_RGB888);
    offline.fill(Qt::blue);
    QVERIFY(offline.save(m_dir->filePath(QStringLiteral("offline.bmp")), "BMP"));
    writeFile(m_dir->filePath(QStringLiteral("Hors ligne.JPEG")), jpeg(Qt::yellow));

    setState(live, useEnd, endImage.replace(u'@', m_dir->path()));
    const Answer answer = parse(request("GET / HTTP/1.1\r\n\r\n"));
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.names(), kHeaderOrder);
    QCOMPARE(answer.value("Content-Type"), type);
    const QByteArray expected = readFile(served.replace(u'@', m_dir->path()));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(answer.value("Content-Length"), QByteArray::number(expected.size()));
    QCOMPARE(answer.body, expected);
}

void TestWeb::missingFileAnswers500()
{
    // Before the first capture: no file in the slot.
    QVERIFY(QFile::remove(capturePath(2)));
    const QByteArray raw = request("GET / HTTP/1.1\r\n\r\n");
    const Answer answer = parse(raw);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(answer.names(), kHeaderOrder);
    QCOMPARE(answer.value("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(answer.value("Refresh"), QByteArray("10"));
    QCOMPARE(answer.value("Expires"), QByteArray("0"));
    QCOMPARE(answer.value("Server"), m_server.toLatin1());
    QCOMPARE(answer.value("Last-Modified"), answer.value("Date"));
    QCOMPARE(answer.value("Content-Length"), QByteArray::number(answer.body.size()));
    QVERIFY2(answer.body.contains(QFile::encodeName(capturePath(2))), answer.body.constData());
    // The request was recorded before the file was looked for.
    QCOMPARE(historyMessages(), QStringList{QStringLiteral("Image demandée|127.0.0.1 (localhost)")});

    // A missing offline picture, and a folder where a file should be.
    setState(false, true, m_dir->filePath(QStringLiteral("absent.bmp")));
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Content-Type"), QByteArray("image/bmp"));
    setState(false, true, m_dir->filePath(QStringLiteral("Capture")));
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine,
             QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(m_log->lines().size(), 3);
}

void TestWeb::otherMethodsAnsweredEmpty_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("PUT") << QByteArray("PUT /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    QTest::newRow("DELETE") << QByteArray("DELETE / HTTP/1.1\r\n\r\n");
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS * HTTP/1.1\r\n\r\n");
    QTest::newRow("TRACE") << QByteArray("TRACE / HTTP/1.1\r\n\r\n");
}

void TestWeb::otherMethodsAnsweredEmpty()
{
    QFETCH(QByteArray, request);
    QSignalSpy icons(m_web.get(), &Web::trayIconRequested);
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    QCOMPARE(this->request(request), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    // A GET afterwards is the first thing the window hears of.
    QCOMPARE(parse(this->request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(icons.size(), 1);
    QCOMPARE(m_log->lines().size(), 1);
}

void TestWeb::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n");
    QTest::newRow("header line without colon") << QByteArray("GET / HTTP/1.1\r\nNoColonHere\r\n\r\n");
    QTest::newRow("bad version") << QByteArray("GET / HTTP/9\r\n\r\n");
    QTest::newRow("header over the limit")
        << QByteArray("GET / HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n");
    QTest::newRow("bad content length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n");
}

void TestWeb::malformedRequests()
{
    QFETCH(QByteArray, request);
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    QCOMPARE(this->request(request), QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"));
    QTest::qWait(50);
    QCOMPARE(statuses.size(), 0);
    QVERIFY(m_log->lines().isEmpty());
}

void TestWeb::statusAndTray_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("client");
    QTest::newRow("loopback has a name") << true << QStringLiteral("Client : localhost");
    QTest::newRow("no reverse entry") << false << QStringLiteral("Client : ");
}

void TestWeb::statusAndTray()
{
    QFETCH(bool, named);
    QFETCH(QString, client);
    if (!named) {
        m_web->setHostLookup(fakeLookup);
        m_log->setHostLookup(fakeLookup);
    }
    QStringList events;
    connect(m_web.get(), &Web::trayIconRequested, this, [&events](const QString& name) { events << name; });
    connect(m_web.get(), &Web::webStatusChanged, this, [&events](const QString& text) { events << text; });

    QVERIFY(!request("GET / HTTP/1.1\r\n\r\n").isEmpty());
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events.at(0), QStringLiteral("IconRED"));
    const QStringList lines = events.at(1).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    const QRegularExpression first(QStringLiteral(
        "^Last web acces at (\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d) from 127\\.0\\.0\\.1$"));
    const auto match = first.match(lines.at(0));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(0)));
    QVERIFY(qAbs(RegionalFormat::parseDateTime(match.captured(1)).secsTo(QDateTime::currentDateTime())) < 5);
    QCOMPARE(lines.at(1), client);
    QCOMPARE(HistoryLog::splitLine(m_log->lines().value(0)).at(2),
             named ? QStringLiteral("127.0.0.1 (localhost)") : QStringLiteral("127.0.0.1 ()"));
}

void TestWeb::antiFloodStillUpdatesStatus()
{
    m_log->setOptions(true, 500, true);
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    QVERIFY(!request("GET / HTTP/1.1\r\n\r\n").isEmpty());
    QTRY_COMPARE(statuses.size(), 1);
    QVERIFY(!request("GET /favicon.ico HTTP/1.1\r\n\r\n").isEmpty());
    QTRY_COMPARE(statuses.size(), 2);
    QCOMPARE(m_log->lines().size(), 1);
    QCOMPARE(m_log->clients().value(0).second.AccessCount, 2);
}

void TestWeb::freqChangeSeenAtNextRequest()
{
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Refresh"), QByteArray("10"));
    setState(true, false, QString(), 37);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Refresh"), QByteArray("37"));
    // The slot moves on with the capture cycle.
    {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.captureSlot = 1;
    }
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, readFile(capturePath(1)));
}

void TestWeb::portChange()
{
    const int oldPort = m_web->boundPort();
    const int newPort = freePort();
    m_web->configure(true, newPort);
    QCOMPARE(m_web->boundPort(), newPort);
    QCOMPARE(parse(exchange(newPort, "GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    const int refused = connectTo(oldPort);
    QCOMPARE(refused, -1);

    // The same port again changes nothing; switched off, nothing answers.
    m_web->configure(true, newPort);
    QCOMPARE(m_web->boundPort(), newPort);
    m_web->configure(false, newPort);
    QVERIFY(!m_web->isActive());
    QCOMPARE(connectTo(newPort), -1);
    m_web->setActive(true);
    QCOMPARE(parse(exchange(newPort, "GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void TestWeb::portInUseFails()
{
    Web other([] { return PublishSnapshot(); });
    other.setDefaultPort(m_web->boundPort());
    try {
        other.start();
        QFAIL("a port in use was bound");
    } catch (const PixError& e) {
        QVERIFY2(e.text().contains(QString::number(m_web->boundPort())), qPrintable(e.text()));
    }
    QVERIFY(!other.isActive());
    QCOMPARE(other.boundPort(), 0);
    // The first server is untouched.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void TestWeb::stalledRequestDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("idle") << QByteArray();
    QTest::newRow("half a request line") << QByteArray("GET / HT");
    QTest::newRow("header without its end") << QByteArray("GET / HTTP/1.1\r\nHost: cam\r\n");
    QTest::newRow("body shorter than announced")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
}

void TestWeb::stalledRequestDropped()
{
    QFETCH(QByteArray, sent);
    m_web->setReadTimeout(std::chrono::milliseconds(300));
    const int fd = connectTo(m_web->boundPort());
    QVERIFY(fd >= 0);
    ::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL);
    QElapsedTimer timer;
    timer.start();
    // Closed without an answer once the deadline has passed.
    QCOMPARE(readToEnd(fd, 5000), QByteArray());
    QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    ::close(fd);
    QVERIFY(m_log->lines().isEmpty());
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestWeb::clientLeavingMidTransfer()
{
    // A picture far bigger than the socket buffers, so that the server is still sending.
    QByteArray big(32 * 1024 * 1024, '\xAB');
    writeFile(m_dir->filePath(QStringLiteral("big.jpg")), big);
    setState(false, true, m_dir->filePath(QStringLiteral("big.jpg")));
    for (int i = 0; i < 5; ++i) {
        const int fd = connectTo(m_web->boundPort());
        QVERIFY(fd >= 0);
        ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
        char buffer[4096];
        QVERIFY(::recv(fd, buffer, sizeof buffer, 0) > 0);
        // Gone with most of the picture unread: the server sees a reset.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }
    QTRY_COMPARE(m_web->connectionCount(), 0);
    setState(true, false, QString());
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, readFile(capturePath(2)));
}

void TestWeb::manyClientsAtOnce()
{
    constexpr int kComplete = 150;
    constexpr int kIdle = 25;
    constexpr int kEarly = 25;
    m_web->stop();
    const int threadsBefore = threadCount();
    m_web->start();
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    const int port = m_web->boundPort();
    const QByteArray picture = readFile(capturePath(2));

    // Idle clients hold their connection open without a word.
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(connectTo(port));
        QVERIFY(idle.back() >= 0);
    }
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kComplete + kEarly; ++i) {
        clients.emplace_back([port, i, &picture, &good] {
            if (i % 7 == 3 && i / 7 < kEarly) {
                // Half a request, then gone.
                const int fd = connectTo(port);
                if (fd >= 0) {
                    ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
                    ::close(fd);
                }
                return;
            }
            const Answer a = parse(exchange(port, "GET /c" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"));
            if (a.statusLine == "HTTP/1.1 200 OK" && a.body == picture)
                ++good;
        });
    }
    for (auto& client : clients)
        client.join();
    QCOMPARE(good.load(), kComplete);
    QCOMPARE(m_log->lines().size(), kComplete);
    QVERIFY(m_web->connectionCount() >= kIdle);

    // Still answering, the idle ones notwithstanding.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, picture);
    // The window heard of the requests in a few deliveries, ending with the latest state.
    QTRY_VERIFY(statuses.size() >= 1);
    QTest::qWait(Web::kStateInterval * 2);
    QVERIFY2(statuses.size() <= 5, qPrintable(QString::number(statuses.size())));

    m_web->stop();
    QCOMPARE(m_web->connectionCount(), 0);
    QCOMPARE(threadCount(), threadsBefore);
    // Stopping closed the idle connections too.
    for (const int fd : idle) {
        QCOMPARE(readToEnd(fd, 2000), QByteArray());
        ::close(fd);
    }
}

void TestWeb::outOfDescriptorsKeepsListening()
{
    constexpr int kClients = 4;
    rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // The clients' sockets take the lowest free numbers, so below the last one none is left.
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit tight = old;
    tight.rlim_cur = rlim_t(*std::max_element(clients.begin(), clients.end()) + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(m_web->boundPort()));
    for (const int fd : clients) {
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), ssize_t(18));
    }
    // Out of descriptors, the server takes a client only when one frees up, and then cannot open
    // the files it needs; it answers with the error or waits, and never gives up listening.
    QTest::qWait(300);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);

    const QByteArray picture = readFile(capturePath(2));
    for (const int fd : clients) {
        const Answer answer = parse(readToEnd(fd));
        ::close(fd);
        if (answer.statusLine == "HTTP/1.1 200 OK")
            QCOMPARE(answer.body, picture);
        else
            QVERIFY2(answer.statusLine == "HTTP/1.1 500 Internal Server Error",
                     answer.statusLine.constData());
    }
    QVERIFY(m_web->isActive());
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, picture);
}

void TestWeb::contentType_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("jpg") << "/a/Capture1.jpg" << QByteArray("image/jpeg");
    QTest::newRow("JPG") << "/a/PHOTO.JPG" << QByteArray("image/jpeg");
    QTest::newRow("jpeg") << "b.jpeg" << QByteArray("image/jpeg");
    QTest::newRow("jpe") << "b.jpe" << QByteArray("image/jpeg");
    QTest::newRow("bmp") << "/x/off.bmp" << QByteArray("image/bmp");
    QTest::newRow("unknown") << "/x/off.pixamoor-unknown" << QByteArray("application/octet-stream");
    QTest::newRow("no extension") << "/x.d/offline" << QByteArray("application/octet-stream");
    QTest::newRow("empty") << "" << QByteArray("application/octet-stream");
}

void TestWeb::contentType()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QCOMPARE(HttpText::contentType(path), type);
}

void TestWeb::hostNamesKeptTenMinutes()
{
    auto asked = std::make_shared<QStringList>();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    HostNameCache cache(
        [asked](const QString& address) {
            *asked << address;
            return fakeLookup(address);
        },
        [now] { return *now; });

    QCOMPARE(cache.lookup(QStringLiteral("10.0.0.1")), QStringLiteral("alpha.example"));
    QCOMPARE(cache.lookup(QStringLiteral("192.0.2.7")), QString());
    *now += std::chrono::minutes(9);
    QCOMPARE(cache.lookup(QStringLiteral("10.0.0.1")), QStringLiteral("alpha.example"));
    QCOMPARE(cache.lookup(QStringLiteral("192.0.2.7")), QString());
    QCOMPARE(*asked, (QStringList{"10.0.0.1", "192.0.2.7"}));
    *now += std::chrono::minutes(1);
    QCOMPARE(cache.lookup(QStringLiteral("192.0.2.7")), QString());
    QCOMPARE(cache.lookup(QStringLiteral("10.0.0.2")), QStringLiteral("beta.example"));
    QCOMPARE(*asked, (QStringList{"10.0.0.1", "192.0.2.7", "192.0.2.7", "10.0.0.2"}));
}

void TestWeb::oneLookupForConcurrentAsks()
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    HostNameCache cache([calls](const QString& address) {
        ++*calls;
        // A slow name service: everyone else arrives meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return fakeLookup(address);
    });
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&cache, &right] {
            if (cache.lookup(QStringLiteral("10.0.0.2")) == QLatin1String("beta.example"))
                ++right;
        });
    }
    for (auto& t : threads)
        t.join();
    QCOMPARE(right.load(), 8);
    QCOMPARE(calls->load(), 1);
}

QTEST_GUILESS_MAIN(TestWeb)
#include "tst_web.moc"
