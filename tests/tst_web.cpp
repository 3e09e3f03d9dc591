/*
 * Runs the web server end to end over real loopback sockets. In each test, init starts a fresh
 * server on a port the system picks, raw requests go out through small socket helpers, and parse
 * splits each raw answer into a status line, headers in order and a body. The checks cover exact
 * bytes, header order, history log entries and the signals sent to the window. The server reads
 * the program's state through a callback that copies a snapshot guarded by a mutex, so a test
 * changes what is served between requests with setState or by taking that lock itself. History
 * entries are written after the answer, so most log checks use the QTRY_ macros, and cleanup
 * destroys the server before the log and folder it uses. The last tests check the content-type
 * table and the host-name cache without a server.
 */
#include "BuildConfig.h"
#include "FakeHosts.h"
#include "FreePort.h"
#include "LoopbackSocket.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/ErrorTexts.h"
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
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Exact order of header names in a successful picture answer; fileChosen compares Answer::names()
// against it, so any reordering or extra header in the server fails that test.
const QStringList kHeaderOrder{"Content-Type", "Content-Length", "Date", "Refresh",       "Expires",
                               "Server",       "Last-Modified",  "ETag", "Cache-Control", "Connection"};
// A failed picture has no tag to re-check.
const QStringList kErrorHeaderOrder{"Content-Type", "Content-Length", "Date",          "Refresh",
                                    "Expires",      "Server",         "Last-Modified", "Connection"};

// The program's state as the server reads it, changed by the test between requests.
struct State
{
    // Guards snapshot: the server's callback reads it from its own threads while test methods
    // write it, so every access in this file locks first.
    std::mutex mutex;
    // The callback in init returns this by value, so later writes by the test show up at the next
    // request, as freqChangeSeenAtNextRequest relies on.
    PublishSnapshot snapshot;
};

// Exactly size bytes, or what came before the server closed or the time ran out.
QByteArray readSome(int fd, qsizetype size, int timeoutMs = 10000)
{
    QByteArray all;
    char buffer[4096];
    // Loops because recv may return fewer bytes than asked; each pass waits up to timeoutMs anew,
    // so a trickling answer can take longer than timeoutMs in total.
    while (all.size() < size) {
        // A poll result of 0 (timeout) or -1 (error) ends the read with whatever has arrived so
        // far.
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0)
            return all;
        // Asks for no more than the bytes still missing: with size 25 and 10 held, at most 15 are
        // taken, so nothing past the wanted bytes is consumed from the socket.
        const ssize_t got =
            ::recv(fd, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(size - all.size())), 0);
        // 0 means the peer closed and a negative value an error; both return the partial data.
        if (got <= 0)
            return all;
        all.append(buffer, got);
    }
    return all;
}

// Opens TCP to the IPv6 loopback ::1 on port, or returns -1 when either the socket or the connect
// fails, which ipv6AndIpv4Clients takes as a machine without IPv6 loopback.
int connectTo6(int port)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(quint16(port));
    // On a failed connect the socket is closed before returning -1, so the caller owns a
    // descriptor only on success.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a fresh connection: the raw answer.
QByteArray exchange(int port, const QByteArray& request)
{
    // A failed connection gives an empty answer, which the callers' comparisons then reject.
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    // Reading to the end depends on the server closing after its answer, as the Connection: close
    // header in every expected answer announces.
    const QByteArray answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

// Raw answer split into its status line, its headers in wire order with duplicates kept, and the
// body bytes untouched.
struct Answer
{
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header names in wire order, for comparison with kHeaderOrder and kErrorHeaderOrder.
    QStringList names() const
    {
        QStringList list;
        for (const auto& h : headers)
            list << QString::fromLatin1(h.first);
        return list;
    }
    // First header whose name matches exactly, letter case included; an absent header gives an
    // empty array, the same as an empty value.
    QByteArray value(const char* name) const
    {
        for (const auto& h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

// Splits at the first blank line; without one the Answer stays empty, so a truncated or missing
// answer shows an empty status line and no body.
Answer parse(const QByteArray& raw)
{
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    // Splits on LF and strips CR per line afterwards, so only the head goes through the line
    // handling and the body bytes are never touched.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // chopped(1) drops the trailing CR, so "HTTP/1.1 200 OK\r" becomes "HTTP/1.1 200 OK".
    a.statusLine = lines.value(0).chopped(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        // The separator is colon plus one space; "Content-Length: 12" gives name "Content-Length"
        // and value "12".
        const qsizetype colon = line.indexOf(": ");
        a.headers.append({line.left(colon), line.mid(colon + 2)});
    }
    // The body starts 4 bytes past the separator: for "X\r\n\r\nabc" end is 1 and the body is
    // "abc".
    a.body = raw.mid(end + 4);
    return a;
}

// Whole file, or an empty array when it cannot be opened; tests use the empty result to spot a
// file that is not there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE inside a helper return only from the helper on failure; the calling test
// goes on, though it is already marked failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A 160x120 picture of one color at quality 80; each test uses a different color so that the
// picture served can be told apart by its bytes.
QByteArray jpeg(QColor color)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(color);
    return JpegCodec::encode(image, 80);
}

// What the server's own logging category says, from any thread.
struct WebLogLines
{
    // The lock is static because the handler is a plain function that the server calls from its
    // own threads.
    static inline std::mutex mutex;
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        // Messages of other categories are dropped, not forwarded, so they stay silent while this
        // handler is installed.
        if (qstrcmp(context.category, "pixamoor.web") != 0)
            return;
        std::lock_guard lock(mutex);
        lines << text;
    }
    // Returns what was collected and leaves the list empty, so each call sees only the lines since
    // the one before; the first call in connectionsLoggedOnlyWhenAsked just clears earlier lines.
    static QStringList taken()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

// Counts this process's threads as the entries under /proc/self/task, one per thread on Linux;
// manyClientsAtOnce compares the count before and after running the server.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Every test slot runs with a fresh folder, log and server made by init and removed by cleanup;
// each _data slot feeds rows to the slot of the same name.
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
    void antiFloodCountsEachRequestOnce();
    void freqChangeSeenAtNextRequest_data();
    void freqChangeSeenAtNextRequest();
    void portChange();
    void connectionsLoggedOnlyWhenAsked();
    void portInUseFails();
    void stalledRequestDropped_data();
    void stalledRequestDropped();
    void clientLeavingMidTransfer();
    void manyClientsAtOnce();
    void outOfDescriptorsKeepsListening();
    void connectAndLeaveGetsNoAnswer();
    void expectContinue_data();
    void expectContinue();
    void pictureFromMemory();
    void offlinePictureKeptWhileUnchanged();
    void connectionsOverTheLimitRefused();
    void ipv6AndIpv4Clients();
    void slowNameServiceHoldsNoAnswer();
    void clientNotReadingDropped();
    void slowLorisDropped();
    void clientsReusingConnections_data();
    void clientsReusingConnections();
    void contentType_data();
    void contentType();
    void hostNamesKeptTenMinutes();
    void oneLookupForConcurrentAsks();

private:
    // One request on a fresh connection to the port the server actually bound, which init leaves
    // to the system.
    QByteArray request(const QByteArray& raw) { return exchange(m_web->boundPort(), raw); }
    QStringList historyMessages() const;
    // Path of a capture slot's file; init writes a red picture to slot 1 and a green one to slot
    // 2.
    QString capturePath(int slot) const
    {
        return m_dir->filePath(QStringLiteral("Capture/Capture%1.jpg").arg(slot));
    }
    // The default freq of 10 is the Refresh value a fresh snapshot gives in answerOnTheWire, so
    // calls that leave it out keep that header unchanged.
    void setState(bool live, bool useEnd, const QString& endImage, int freq = 10);

    // Holds every file the tests use, the log file included; cleanup removes it last, after the
    // server and the log.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    // Shared with the server's callback, which keeps its own copy of the pointer, so the state
    // lives as long as either holds it.
    std::shared_ptr<State> m_state;
    // Destroyed first in cleanup, so that no request still in progress writes to a log or reads a
    // folder already gone.
    std::unique_ptr<Web> m_web;
    // Expected Server header value, built once in init and compared as Latin-1 bytes.
    QString m_server;
};

// Runs once for the whole class: French regional format, which statusAndTray uses to read back the
// status time, and the US language table for the English status and error texts.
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
    // Reset after the variable changes so that ProgramFolder reads the new PIXAMOOR_HOME; cleanup
    // resets it again after unsetting it.
    ProgramFolder::reset();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Capture")));
    writeFile(capturePath(1), jpeg(Qt::red));
    writeFile(capturePath(2), jpeg(Qt::green));

    m_log = std::make_unique<HistoryLog>();
    m_log->setHostLookup(&IpToHostName); // as the program hands it over
    m_log->setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));

    m_state = std::make_shared<State>();
    // Live on slot 2, so a plain GET serves the green picture from init until a test changes the
    // state.
    m_state->snapshot.live = true;
    m_state->snapshot.captureSlot = 2;
    m_state->snapshot.pathCapture = m_dir->filePath(QStringLiteral("Capture/"));
    m_state->snapshot.displayVersion = QStringLiteral("1.0.0.1 du 05/03/2024");
    // The expected Server value is the display version, then the fixed word, then the host part of
    // the site address from the build configuration.
    m_server = QStringLiteral("WebCam Pixamoor 1.0.0.1 du 05/03/2024 PRE ") +
               QUrl(QStringLiteral(PIXAMOOR_SITE)).host();

    // The lambda captures a copy of the shared pointer, not this, and copies the snapshot under
    // its mutex each time the server calls it.
    const std::shared_ptr<State> state = m_state;
    m_web = std::make_unique<Web>([state] {
        std::lock_guard lock(state->mutex);
        return state->snapshot;
    });
    m_web->setHistoryLog(m_log.get());
    // Port 0 lets the system choose a free port; boundPort then reports it, so no fixed port can
    // collide with another process.
    m_web->setDefaultPort(0);
    m_web->start();
    QVERIFY(m_web->isActive());
    QVERIFY(m_web->boundPort() > 0);
}

// Order matters: the server first, since it writes to the log, then the log, then the folder
// holding the log file and the pictures.
void TestWeb::cleanup()
{
    m_web.reset();
    m_log.reset();
    m_dir.reset();
    qunsetenv("PIXAMOOR_HOME");
    ProgramFolder::reset();
}

// All four fields change under one lock, so a request never sees live switched without its
// matching useEnd and endImage.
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

// Every method that carries a picture gets the same answer; only HEAD drops the body, and the
// POST's 11-byte form body changes nothing.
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

    // The Date header is checked against each second between the two readings, so a request that
    // crosses a second boundary still passes: with before 100 and after 101, both formatted times
    // are accepted.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray raw = this->request(request);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const Answer answer = parse(raw);
    const QByteArray date = answer.value("Date");
    QSet<QByteArray> dates;
    for (qint64 t = before; t <= after; ++t)
        dates.insert(HttpText::date(std::time_t(t)));
    QVERIFY2(dates.contains(date), date.constData());
    // The tag is opaque: it is only checked to be a quoted string without inner quotes, then
    // copied into the expected answer.
    const QByteArray tag = answer.value("ETag");
    QVERIFY2(QRegularExpression(QStringLiteral("^\"[^\"]+\"$")).match(QString::fromLatin1(tag)).hasMatch(),
             tag.constData());
    const QByteArray picture = readFile(capturePath(2));
    // The whole answer is compared byte for byte, so header order, spelling, the Last-Modified
    // value equal to Date and the lack of any extra header are all checked at once.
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
                                date +
                                "\r\n"
                                "ETag: " +
                                tag +
                                "\r\n"
                                "Cache-Control: no-cache\r\n"
                                "Connection: close\r\n\r\n" +
                                (body ? picture : QByteArray());
    QCOMPARE(raw, expected);
    // Date must be in the fixed English GMT form of HTTP, whatever the French regional format set
    // in initTestCase.
    QVERIFY(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                              "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                              "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                .match(QString::fromLatin1(date))
                .hasMatch());
    // The history entry is written after the answer has gone, hence the retry until it appears.
    QTRY_COMPARE(historyMessages(), QStringList{QStringLiteral("Image demandée|127.0.0.1 (localhost)")});
}

// The rows cover when the offline picture is served: only with live off and useEnd on. A relative
// endImage is resolved against PIXAMOOR_HOME, and the type follows the extension whatever its
// letter case.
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

    // Both offline candidates are written for every row, so a wrong choice serves another existing
    // file and fails the comparison of bytes, not the open.
    QImage offline(64, 48, QImage::Format_RGB888);
    offline.fill(Qt::blue);
    QVERIFY(offline.save(m_dir->filePath(QStringLiteral("offline.bmp")), "BMP"));
    writeFile(m_dir->filePath(QStringLiteral("Hors ligne.JPEG")), jpeg(Qt::yellow));

    // replace edits endImage in place and returns it, turning '@' into the temporary folder's
    // path.
    setState(live, useEnd, endImage.replace(u'@', m_dir->path()));
    const Answer answer = parse(request("GET / HTTP/1.1\r\n\r\n"));
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.names(), kHeaderOrder);
    QCOMPARE(answer.value("Content-Type"), type);
    const QByteArray expected = readFile(served.replace(u'@', m_dir->path()));
    // Makes sure the row names a file that exists, so an empty body can never match an empty
    // expected file by accident.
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
    // A failed picture still announces the picture's type, image/jpeg, while the body is plain
    // error text.
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(answer.names(), kErrorHeaderOrder);
    QCOMPARE(answer.value("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(answer.value("Refresh"), QByteArray("10"));
    QCOMPARE(answer.value("Expires"), QByteArray("0"));
    QCOMPARE(answer.value("Server"), m_server.toLatin1());
    QCOMPARE(answer.value("Last-Modified"), answer.value("Date"));
    // Content-Length must match the error text actually sent.
    QCOMPARE(answer.value("Content-Length"), QByteArray::number(answer.body.size()));
    QCOMPARE(answer.value("Connection"), QByteArray("close"));
    // In the user's language, naming the file but not where it lies on this machine.
    QCOMPARE(QString::fromLatin1(answer.body), QStringLiteral("Cannot open the file Capture2.jpg: ") +
                                                   QString::fromLocal8Bit(std::strerror(ENOENT)));
    QVERIFY(!answer.body.contains(QFile::encodeName(m_dir->path())));
    // The request is recorded all the same.
    QTRY_COMPARE(historyMessages(), QStringList{QStringLiteral("Image demandée|127.0.0.1 (localhost)")});

    // A missing offline picture, and a folder where a file should be.
    setState(false, true, m_dir->filePath(QStringLiteral("absent.bmp")));
    // With the offline picture absent, the answer's type comes from that picture's name,
    // image/bmp, though the file cannot be read.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Content-Type"), QByteArray("image/bmp"));
    // A folder where the picture should be fails to open with EISDIR, and the body names only the
    // last part of its path.
    setState(false, true, m_dir->filePath(QStringLiteral("Capture")));
    const Answer folder = parse(request("GET / HTTP/1.1\r\n\r\n"));
    QCOMPARE(folder.statusLine, QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(QString::fromLatin1(folder.body), QStringLiteral("Cannot open the file Capture: ") +
                                                   QString::fromLocal8Bit(std::strerror(EISDIR)));
    // Three requests in this test so far, each recorded in the history even though two failed.
    QTRY_COMPARE(m_log->lines().size(), 3);

    // HEAD gets the same error header and no body: no picture yet, then no offline picture.
    for (const bool live : {true, false}) {
        setState(live, true, m_dir->filePath(QStringLiteral("absent.bmp")));
        const QByteArray head = request("HEAD / HTTP/1.1\r\n\r\n");
        // The header ends with its blank line and nothing follows it.
        QVERIFY2(head.startsWith("HTTP/1.1 500 Internal Server Error\r\n"), head.constData());
        QVERIFY2(head.endsWith("\r\n\r\n"), head.constData());
        QCOMPARE(parse(head).body, QByteArray());
    }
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
    // PUT, DELETE, OPTIONS and TRACE get an empty 200; the counts below show they raise no status,
    // tray signal or history line.
    QCOMPARE(this->request(request),
             QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    // A GET afterwards is the first thing the window hears of.
    QCOMPARE(parse(this->request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    // One status and, checked next, one tray signal, both from the GET.
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(icons.size(), 1);
    QTRY_COMPARE(m_log->lines().size(), 1);
}

// Five kinds of rejected request: a request line that is not HTTP, a header line with no colon, an
// unknown version, a header of 20000 bytes, and a negative Content-Length.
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
    QCOMPARE(this->request(request),
             QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    // A GET afterwards reaches the window, and the history holds its line alone once the server
    // has gone (its recorders finish what waits first).
    QCOMPARE(parse(this->request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    QTRY_COMPARE(statuses.size(), 1);
    // Once the server is gone no more lines can arrive, so a plain comparison proves that the 400
    // added none.
    m_web.reset();
    QCOMPARE(m_log->lines().size(), 1);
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
    // Both lambdas append to one list in the order the signals arrive; the checks below expect the
    // tray icon before the status.
    connect(m_web.get(), &Web::trayIconRequested, this, [&events](const QString& name) { events << name; });
    connect(m_web.get(), &Web::webStatusChanged, this, [&events](const QString& text) { events << text; });

    QVERIFY(!request("GET / HTTP/1.1\r\n\r\n").isEmpty());
    // QTRY_COMPARE processes events while it waits, which lets queued signals reach the lambdas.
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events.at(0), QStringLiteral("IconRED"));
    // The status is two lines joined by CR LF: the time with the address, then the client's name.
    const QStringList lines = events.at(1).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    const QRegularExpression first(QStringLiteral(
        "^Last web acces at (\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d) from 127\\.0\\.0\\.1$"));
    const auto match = first.match(lines.at(0));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(0)));
    // The time is read back with the French regional format from initTestCase and must lie within
    // 5 seconds of now.
    QVERIFY(qAbs(RegionalFormat::parseDateTime(match.captured(1)).secsTo(QDateTime::currentDateTime())) < 5);
    QCOMPARE(lines.at(1), client);
    QTRY_COMPARE(HistoryLog::splitLine(m_log->lines().value(0)).at(2),
                 named ? QStringLiteral("127.0.0.1 (localhost)") : QStringLiteral("127.0.0.1 ()"));
}

void TestWeb::antiFloodStillUpdatesStatus()
{
    // With these options a second request from the same client raises its AccessCount to 2 and
    // still updates the status, yet adds no history line.
    m_log->setOptions(true, 500, true);
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    QVERIFY(!request("GET / HTTP/1.1\r\n\r\n").isEmpty());
    QTRY_COMPARE(statuses.size(), 1);
    QVERIFY(!request("GET /favicon.ico HTTP/1.1\r\n\r\n").isEmpty());
    QTRY_COMPARE(statuses.size(), 2);
    QTRY_COMPARE(m_log->clients().value(0).second.AccessCount, 2);
    QCOMPARE(m_log->lines().size(), 1);
}

namespace {
// A request sent from that loopback address (127.0.0.x), and its answer.
QByteArray requestFrom(const char* source, int port, const QByteArray& raw)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    // Binding fails for an address the machine does not have, and the empty answer then fails the
    // caller's check.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    QByteArray answer;
    // The answer is read only when the whole request went out in one send; a short send leaves it
    // empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, raw.constData(), std::size_t(raw.size()), MSG_NOSIGNAL) == raw.size())
        answer = readToEnd(fd);
    ::close(fd);
    return answer;
}
} // namespace

void TestWeb::antiFloodCountsEachRequestOnce()
{
    // A known client's request is counted at once; whether the status named that client before
    // or another one, it is counted once and never written.
    m_log->setOptions(true, 500, true);
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    // The order makes each request follow either the other client or the same one; .2 asks three
    // times and .3 twice.
    const QList<const char*> order{"127.0.0.2", "127.0.0.3", "127.0.0.2", "127.0.0.2", "127.0.0.3"};
    for (const char* client : order) {
        QVERIFY(!requestFrom(client, m_web->boundPort(), "GET / HTTP/1.1\r\n\r\n").isEmpty());
        const QString address = QLatin1String(client);
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last().at(0).toString().contains(address + u'\r'));
        statuses.clear();
    }
    // One history line per client, from its first request only.
    QCOMPARE(m_log->lines().size(), 2);
    // The client table keeps clients in the order first seen.
    const ClientTable clients = m_log->clients();
    QCOMPARE(clients.size(), 2);
    QCOMPARE(clients.at(0).first, QStringLiteral("127.0.0.2"));
    QCOMPARE(clients.at(0).second.AccessCount, 3);
    QCOMPARE(clients.at(1).first, QStringLiteral("127.0.0.3"));
    QCOMPARE(clients.at(1).second.AccessCount, 2);
}

// Refresh is freq with a floor of 1: 37 stays 37, while 0 and -5 both become 1.
void TestWeb::freqChangeSeenAtNextRequest_data()
{
    QTest::addColumn<int>("freq");
    QTest::addColumn<QByteArray>("refresh");
    QTest::newRow("37 s") << 37 << QByteArray("37");
    QTest::newRow("1 s") << 1 << QByteArray("1");
    // Browsers are never told to reload more than once a second.
    QTest::newRow("0: once a second") << 0 << QByteArray("1");
    QTest::newRow("negative: once a second") << -5 << QByteArray("1");
}

void TestWeb::freqChangeSeenAtNextRequest()
{
    QFETCH(int, freq);
    QFETCH(QByteArray, refresh);
    // The first request, before setState, shows the initial 10, so the new value below can only
    // come from the change.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Refresh"), QByteArray("10"));
    setState(true, false, QString(), freq);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).value("Refresh"), refresh);
    // The slot moves on with the capture cycle.
    {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.captureSlot = 1;
    }
    // Slot 1 holds the red picture from init, so its bytes differ from slot 2's green one.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, readFile(capturePath(1)));
}

void TestWeb::portChange()
{
    const int oldPort = m_web->boundPort();
    const int newPort = freePort();
    // configure moves a running server: the new port answers at once and the old one refuses
    // connections.
    m_web->configure(true, newPort);
    QCOMPARE(m_web->boundPort(), newPort);
    QCOMPARE(parse(exchange(newPort, "GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    const int refused = connectLoopback(oldPort);
    // connectLoopback gives -1 when nothing listens on the port.
    QCOMPARE(refused, -1);

    // The same port again changes nothing; switched off, nothing answers.
    m_web->configure(true, newPort);
    QCOMPARE(m_web->boundPort(), newPort);
    // Switched off, the server stops listening; setActive(true) then opens again on the port last
    // configured.
    m_web->configure(false, newPort);
    QVERIFY(!m_web->isActive());
    QCOMPARE(connectLoopback(newPort), -1);
    m_web->setActive(true);
    QCOMPARE(parse(exchange(newPort, "GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void TestWeb::connectionsLoggedOnlyWhenAsked()
{
    // The earlier handler is kept and put back at the end so that later tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(&WebLogLines::handler);
    WebLogLines::taken();
    // Silent by default.
    QVERIFY(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine.startsWith("HTTP/1.1 200"));
    QCOMPARE(WebLogLines::taken(), QStringList());

    // A maintainer's rule shows each connection as it comes and goes.
    QLoggingCategory::setFilterRules(QStringLiteral("pixamoor.web.debug=true"));
    QVERIFY(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine.startsWith("HTTP/1.1 200"));
    QStringList lines;
    // Lines pile up across retries because taken() empties the list on each call; the wait ends
    // once at least the accepted and closed lines are in.
    QTRY_VERIFY((lines += WebLogLines::taken()).size() >= 2);
    // Rules and handler are put back before the comparison, since a failing QCOMPARE returns at
    // once and would leave debug logging on.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    QCOMPARE(lines, QStringList({QStringLiteral("connection accepted from 127.0.0.1"),
                                 QStringLiteral("connection closed to 127.0.0.1")}));
}

void TestWeb::portInUseFails()
{
    // A second server with an empty snapshot, told to use the port the first one holds.
    Web other([] { return PublishSnapshot(); });
    other.setDefaultPort(m_web->boundPort());
    // start throws PixError when the port cannot be bound; getting past it means the bind worked,
    // and the test fails.
    try {
        other.start();
        QFAIL("a port in use was bound");
    } catch (const PixError& e) {
        // The error text must contain the port number.
        QVERIFY2(ErrorText(e).contains(QString::number(m_web->boundPort())), qPrintable(ErrorText(e)));
    }
    // After the failure the second server is inactive and reports port 0.
    QVERIFY(!other.isActive());
    QCOMPARE(other.boundPort(), 0);
    // The first server is untouched.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

// Each row stops at a different stage of a request: nothing sent, half a request line, a header
// without its blank line, and a body of 3 bytes where 10 were announced.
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
    // A 300 ms deadline; the check below accepts from 250 ms, since the timer starts after the
    // connect, up to 4 s.
    m_web->setReadTimeout(std::chrono::milliseconds(300));
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    ::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL);
    QElapsedTimer timer;
    timer.start();
    // Closed without an answer once the deadline has passed.
    QCOMPARE(readToEnd(fd, 5000), QByteArray());
    QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    ::close(fd);
    // A dropped request leaves no history line.
    QVERIFY(m_log->lines().isEmpty());
    // The server counts a connection until its own side has closed it, hence the wait.
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestWeb::clientLeavingMidTransfer()
{
    // A picture far bigger than the socket buffers, so that the server is still sending.
    QByteArray big(32 * 1024 * 1024, '\xAB');
    writeFile(m_dir->filePath(QStringLiteral("big.jpg")), big);
    // The big file is served as the offline picture, so the server reads it like any other offline
    // picture.
    setState(false, true, m_dir->filePath(QStringLiteral("big.jpg")));
    for (int i = 0; i < 5; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        QVERIFY(fd >= 0);
        ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
        char buffer[4096];
        // At least one byte arrives, so the server has started sending when the client leaves.
        QVERIFY(::recv(fd, buffer, sizeof buffer, 0) > 0);
        // Gone with most of the picture unread: the server sees a reset.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }
    // All five aborted transfers must end with their connections released.
    QTRY_COMPARE(m_web->connectionCount(), 0);
    setState(true, false, QString());
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, readFile(capturePath(2)));
}

void TestWeb::manyClientsAtOnce()
{
    // 150 clients finish, 25 stay idle and 25 leave early; this sum of 175 sets the thread count
    // below.
    constexpr int kComplete = 150;
    constexpr int kIdle = 25;
    constexpr int kEarly = 25;
    // The thread count is taken while the server is stopped, so the check at the end proves that
    // stop ends every thread the server started.
    m_web->stop();
    const int threadsBefore = threadCount();
    m_web->start();
    QSignalSpy statuses(m_web.get(), &Web::webStatusChanged);
    const int port = m_web->boundPort();
    const QByteArray picture = readFile(capturePath(2));

    // Idle clients hold their connection open without a word.
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(connectLoopback(port));
        QVERIFY(idle.back() >= 0);
    }
    // No thread per connection: the idle ones cost none.
    QTRY_COMPARE(m_web->connectionCount(), kIdle);
    // However many idle connections are open, threads may grow by at most the number of hardware
    // threads.
    QVERIFY2(threadCount() <= threadsBefore + int(std::thread::hardware_concurrency()),
             qPrintable(QString::number(threadCount())));
    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kComplete + kEarly; ++i) {
        clients.emplace_back([port, i, &picture, &good] {
            // With i from 0 to 174, i / 7 never passes 24, so every i with i % 7 == 3 leaves
            // early: 3, 10, …, 171 make 25, leaving exactly 150 complete clients.
            if (i % 7 == 3 && i / 7 < kEarly) {
                // Half a request, then gone.
                const int fd = connectLoopback(port);
                if (fd >= 0) {
                    ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
                    ::close(fd);
                }
                return;
            }
            // Each client asks for its own path /c<i>; the path does not change the picture
            // served.
            const Answer a = parse(exchange(port, "GET /c" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"));
            if (a.statusLine == "HTTP/1.1 200 OK" && a.body == picture)
                ++good;
        });
    }
    for (auto& client : clients)
        client.join();
    QCOMPARE(good.load(), kComplete);
    QTRY_COMPARE(m_log->lines().size(), kComplete);
    // The idle connections are still held, so the server answered all the others beside them.
    QVERIFY(m_web->connectionCount() >= kIdle);

    // Still answering, the idle ones notwithstanding.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, picture);
    // The window heard of the requests in a few deliveries, ending with the latest state.
    QTRY_VERIFY(statuses.size() >= 1);
    QTest::qWait(Web::kStateInterval * 2);
    // After two more intervals, the number of statuses is at most elapsed time over kStateInterval
    // plus 2, so the window gets batches per interval rather than one per request; if 1000 ms had
    // passed and the interval were 250, 6 would be allowed.
    QVERIFY2(statuses.size() <= elapsed.elapsed() / Web::kStateInterval + 2,
             qPrintable(QString::number(statuses.size())));

    m_web->stop();
    // No retry here: stop returns only once every connection is gone.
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
    // Opened before the limit is lowered; their numbers set the limit below.
    for (int i = 0; i < kClients; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit tight = old;
    // The soft limit becomes one above the highest client descriptor, so the process can open
    // nothing new: clients 10 to 13 give a limit of 14.
    tight.rlim_cur = rlim_t(*std::max_element(clients.begin(), clients.end()) + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(m_web->boundPort()));
    for (const int fd : clients) {
        // The connects succeed all the same, since the kernel completes them on the listening
        // socket's queue before the server accepts.
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), ssize_t(18));
    }
    // Out of descriptors, the server takes a client only when one frees up, and then cannot open
    // the files it needs; it answers with the error or waits, and never gives up listening.
    QTest::qWait(300);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);

    const QByteArray picture = readFile(capturePath(2));
    // Each client gets either the whole picture or the 500 answer; any other status fails.
    for (const int fd : clients) {
        const Answer answer = parse(readToEnd(fd));
        ::close(fd);
        if (answer.statusLine == "HTTP/1.1 200 OK")
            QCOMPARE(answer.body, picture);
        else
            QVERIFY2(answer.statusLine == "HTTP/1.1 500 Internal Server Error",
                     answer.statusLine.constData());
    }
    // The server still listens and serves normally after running out of descriptors.
    QVERIFY(m_web->isActive());
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, picture);
}

void TestWeb::connectAndLeaveGetsNoAnswer()
{
    // A port scan: connected, not a byte sent, gone.
    for (int i = 0; i < 3; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        QVERIFY(fd >= 0);
        // Shutting only the write side ends the request stream while the test can still see
        // whether the server replies.
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
        bool closed = false;
        // The server closes without sending a byte; the next line then opens a second connection
        // and drops it without even a shutdown.
        QCOMPARE(readToEnd(fd, 10000, &closed), QByteArray());
        QVERIFY(closed);
        ::close(fd);
        ::close(connectLoopback(m_web->boundPort()));
    }
    QTRY_COMPARE(m_web->connectionCount(), 0);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    // Only the final GET is recorded; the six bare connections leave no line.
    QTRY_COMPARE(m_log->lines().size(), 1);
}

void TestWeb::expectContinue_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("waits"); // the client sends the body only after the interim answer
    // The header's name and value match in any letter case; the interim answer goes only to an
    // HTTP/1.1 client that waits for it.
    QTest::newRow("HTTP/1.1 waits for it")
        << QByteArray("POST /up HTTP/1.1\r\nHost: cam\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n")
        << true;
    QTest::newRow("letter case")
        << QByteArray("POST /up HTTP/1.1\r\nexpect: 100-Continue\r\nContent-Length: 5\r\n\r\n") << true;
    QTest::newRow("body sent at once")
        << QByteArray("POST /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n") << false;
    QTest::newRow("HTTP/1.0 does not wait")
        << QByteArray("POST /up HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n") << false;
}

void TestWeb::expectContinue()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, waits);
    const QByteArray interim("HTTP/1.1 100 Continue\r\n\r\n");
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    QByteArray raw;
    if (waits) {
        QCOMPARE(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
        // readSome takes exactly the interim answer's length, so the final answer stays in the
        // socket for readToEnd.
        QCOMPARE(readSome(fd, interim.size()), interim);
        QCOMPARE(::send(fd, "hello", 5, MSG_NOSIGNAL), ssize_t(5));
        raw = readToEnd(fd);
    } else {
        const QByteArray all = head + "hello";
        QCOMPARE(::send(fd, all.constData(), size_t(all.size()), MSG_NOSIGNAL), ssize_t(all.size()));
        raw = readToEnd(fd);
        // A client that sent the body at once gets no interim answer in front of the final one.
        QVERIFY(!raw.startsWith("HTTP/1.1 100"));
    }
    ::close(fd);
    const Answer answer = parse(raw);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.body, readFile(capturePath(2)));
}

void TestWeb::pictureFromMemory()
{
    // The cycle's picture of slot 2, handed over with its file's name.
    const QByteArray memory = jpeg(Qt::magenta);
    {
        std::lock_guard lock(m_state->mutex);
        // With picture set and pictureFile naming slot 2's file, the server sends these bytes
        // instead of reading the file.
        m_state->snapshot.picture = memory;
        m_state->snapshot.pictureFile = capturePath(2);
    }
    Answer answer = parse(request("GET / HTTP/1.1\r\n\r\n"));
    QCOMPARE(answer.value("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(answer.value("Content-Length"), QByteArray::number(memory.size()));
    QCOMPARE(answer.body, memory);
    // No file is read for it.
    QVERIFY(QFile::remove(capturePath(2)));
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, memory);

    // A slot the cycle has not written in this run: its file, left by an earlier run.
    {
        std::lock_guard lock(m_state->mutex);
        // Slot 1 does not match pictureFile, so slot 1's file on disk is served instead.
        m_state->snapshot.captureSlot = 1;
    }
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, readFile(capturePath(1)));
    // Live off with UseEnd: the offline picture, whatever the memory holds.
    writeFile(m_dir->filePath(QStringLiteral("offline.jpg")), jpeg(Qt::cyan));
    // With captureSlot back on 2, pictureFile would match again, yet the offline picture wins.
    setState(false, true, m_dir->filePath(QStringLiteral("offline.jpg")));
    {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.captureSlot = 2;
    }
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body,
             readFile(m_dir->filePath(QStringLiteral("offline.jpg"))));
}

// The server keeps an offline picture's bytes and reads the file again only when its size or
// modification time changes.
void TestWeb::offlinePictureKeptWhileUnchanged()
{
    const QString path = m_dir->filePath(QStringLiteral("offline.jpg"));
    const QByteArray first = jpeg(Qt::blue);
    writeFile(path, first);
    setState(false, true, path);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, first);

    // Other bytes of the same size under the same time: the picture read before.
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QByteArray second = first;
    // One byte in the middle is flipped with XOR 0x55, so the size stays the same while the
    // content differs.
    second[second.size() / 2] = char(second.at(second.size() / 2) ^ 0x55);
    {
        QFile f(path);
        // ReadWrite does not truncate, so writing bytes of the same length overwrites the file in
        // place.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(second), second.size());
    }
    // Both times taken before the write are put back, so size and modification time match what the
    // server saw before.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, first);

    // Another time: read again.
    timespec later[2] = {before.st_atim, before.st_mtim};
    // A modification time two seconds later counts as a change.
    later[1].tv_sec += 2;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, second);

    // Another size: read again.
    const QByteArray third = jpeg(Qt::darkGreen) + QByteArray(100, '\0');
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(third), third.size());
    }
    // The padded third picture has another size, and its time is set to the same later value, so
    // only the size differs.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, third);

    // Gone: the error, then the new file once there is one.
    QVERIFY(QFile::remove(path));
    // Once the file is removed the kept bytes are not served; the 500 comes instead, and the next
    // file written is read.
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine,
             QByteArray("HTTP/1.1 500 Internal Server Error"));
    writeFile(path, first);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, first);
}

void TestWeb::connectionsOverTheLimitRefused()
{
    // At most 3 open connections, and refusals are reported once per 200 ms.
    m_web->setConnectionLimit(3);
    m_web->setRefusalInterval(std::chrono::milliseconds(200));
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectLoopback(m_web->boundPort()));
        QVERIFY(held.back() >= 0);
    }
    // The three held connections send nothing, so the server keeps them open and the limit is
    // reached.
    QTRY_COMPARE(m_web->connectionCount(), 3);

    // Past the limit: closed at once, without a word, and counted.
    for (int i = 0; i < 2; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        QVERIFY(fd >= 0);
        ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
        bool closed = false;
        // A refused connection closes without an answer.
        QCOMPARE(readToEnd(fd, 10000, &closed), QByteArray());
        QVERIFY(closed);
        ::close(fd);
    }
    // The count stays at 3, so refused sockets never counted as connections; their history entry
    // has an empty address field and the count 2 for both refusals in the interval.
    QCOMPARE(m_web->connectionCount(), 3);
    // One entry for the interval, with the count.
    QTRY_COMPARE(historyMessages(),
                 QStringList{QStringLiteral("Connections refused, limit of 3 open connections reached: 2|")});

    // Room again: served.
    ::close(held.back());
    held.pop_back();
    QTRY_COMPARE(m_web->connectionCount(), 2);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));

    // Refusals not told yet when the server stops are told then.
    m_web->setRefusalInterval(std::chrono::hours(1));
    // With the interval now an hour, no timer can report the next refusal; stopping the server
    // does.
    held.push_back(connectLoopback(m_web->boundPort()));
    QTRY_COMPARE(m_web->connectionCount(), 3);
    const int late = connectLoopback(m_web->boundPort());
    bool closed = false;
    QCOMPARE(readToEnd(late, 10000, &closed), QByteArray());
    QVERIFY(closed);
    ::close(late);
    m_web->stop();
    // Recorded beside the request of a moment before, in either order.
    QTRY_COMPARE(historyMessages().size(), 3);
    // Three entries in all: the first report, the GET's line and this refusal.
    QVERIFY(historyMessages().contains(
        QStringLiteral("Connections refused, limit of 3 open connections reached: 1|")));
    for (const int fd : held)
        ::close(fd);
}

void TestWeb::ipv6AndIpv4Clients()
{
    // fakeLookup has no name for the loopback, so the entries show empty parentheses.
    m_log->setHostLookup(fakeLookup);
    QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    // IPv4 clients are dotted, as they always were.
    QTRY_COMPARE(historyMessages(), QStringList{QStringLiteral("Image demandée|127.0.0.1 ()")});

    const int fd = connectTo6(m_web->boundPort());
    // Skipping here leaves the IPv4 checks above in effect.
    if (fd < 0)
        QSKIP("no IPv6 loopback on this machine");
    ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    const Answer answer = parse(readToEnd(fd));
    ::close(fd);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.body, readFile(capturePath(2)));
    QTRY_COMPARE(m_log->lines().size(), 2);
    // The IPv6 client appears as ::1, not as an IPv4-mapped address.
    QCOMPARE(historyMessages().last(), QStringLiteral("Image demandée|::1 ()"));
}

void TestWeb::slowNameServiceHoldsNoAnswer()
{
    // A promise used as a gate; the shared future lets every lookup thread wait on the same
    // opening.
    auto gate = std::make_shared<std::promise<void>>();
    const std::shared_future<void> open = gate->get_future().share();
    // Let go whatever happens, or the server could not stop.
    const auto release = qScopeGuard([gate] {
        try {
            gate->set_value();
        } catch (const std::future_error&) {
        }
    });
    // Each lookup blocks until the gate opens, then answers slow.example.
    const auto slow = [open](const QString&) {
        open.wait();
        return QStringLiteral("slow.example");
    };
    m_web->setHostLookup(slow);
    m_log->setHostLookup(slow);
    QStringList statuses;
    connect(m_web.get(), &Web::webStatusChanged, this,
            [&statuses](const QString& text) { statuses << text; });

    // More clients than there are threads to wait for the name service: all answered meanwhile.
    const QByteArray picture = readFile(capturePath(2));
    // kRecorders + 2 requests, each answered while every recorder is blocked in a lookup.
    for (int i = 0; i < Web::kRecorders + 2; ++i)
        QCOMPARE(parse(request("GET / HTTP/1.1\r\n\r\n")).body, picture);
    // No history line yet: each one waits for its client's name.
    QVERIFY(m_log->lines().isEmpty());

    gate->set_value();
    // Once the gate opens, every waiting line is written and the last status carries the looked-up
    // name.
    QTRY_COMPARE(m_log->lines().size(), Web::kRecorders + 2);
    QTRY_VERIFY(!statuses.isEmpty() && statuses.last().endsWith(QStringLiteral("Client : slow.example")));
    QCOMPARE(HistoryLog::splitLine(m_log->lines().value(0)).at(2),
             QStringLiteral("127.0.0.1 (slow.example)"));
}

void TestWeb::clientNotReadingDropped()
{
    const QByteArray big(32 * 1024 * 1024, '\xCD');
    writeFile(m_dir->filePath(QStringLiteral("big.jpg")), big);
    setState(false, true, m_dir->filePath(QStringLiteral("big.jpg")));
    // The 300 ms deadline also covers an answer the client never reads.
    m_web->setReadTimeout(std::chrono::milliseconds(300));
    // A small receive buffer: the kernel could otherwise take in the whole picture for a client
    // that reads nothing.
    const int fd = connectLoopback(m_web->boundPort(), 64 * 1024);
    QVERIFY(fd >= 0);
    ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    // Not a byte read: the server gives up on this client, once it has taken it in (a count
    // still at 0 before the accept would let the client read the whole picture below).
    QTRY_COMPARE_WITH_TIMEOUT(m_web->connectionCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_web->connectionCount(), 0, 10000);
    bool closed = false;
    const QByteArray got = readToEnd(fd, 10000, &closed);
    ::close(fd);
    QVERIFY(closed);
    // Only part of the 32 MiB picture arrived before the server closed.
    QVERIFY(got.size() < big.size());
    QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
}

void TestWeb::slowLorisDropped()
{
    m_web->setReadTimeout(std::chrono::milliseconds(400));
    // 16 + 11 + 7 + 400 + 4 = 438 bytes at one per 50 ms would take about 22 s, far past the 400
    // ms deadline and the 10 s the loop allows.
    const QByteArray request = "GET / HTTP/1.1\r\nHost: cam\r\nX-Pad: " + QByteArray(400, 'a') + "\r\n\r\n";
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    QElapsedTimer timer;
    timer.start();
    qsizetype sent = 0;
    bool closed = false;
    QByteArray answer;
    // A byte every 50 ms: the request never gets whole before its deadline.
    while (!closed && sent < request.size() && timer.elapsed() < 10000) {
        // A failed send means the server has already closed, which also ends the loop.
        if (::send(fd, request.constData() + sent, 1, MSG_NOSIGNAL) != 1)
            break;
        ++sent;
        pollfd wait{fd, POLLIN, 0};
        // Waits up to 50 ms after each byte for data or a close; a recv of 0 means the server
        // closed.
        if (::poll(&wait, 1, 50) > 0) {
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                answer.append(buffer, got);
            else
                closed = true;
        }
    }
    ::close(fd);
    QVERIFY(answer.isEmpty());
    // Closed before the whole request went through, though the gap between bytes was far below the
    // deadline, so the deadline counts from the start of the request rather than from the last
    // byte.
    QVERIFY2(sent < request.size(), "the whole request went through");
    QVERIFY2(timer.elapsed() >= 350, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(m_web->connectionCount(), 0);
    QVERIFY(m_log->lines().isEmpty());
}

// Both scripts send ten GETs through one client object and must cope with the server closing after
// each answer, as Connection: close tells them.
void TestWeb::clientsReusingConnections_data()
{
    QTest::addColumn<QString>("script");
    // The picture's file is argv[2]; each client keeps one connection object for ten requests.
    QTest::newRow("http.client") << QStringLiteral(
        "import http.client, sys\n"
        "expected = open(sys.argv[2], 'rb').read()\n"
        "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
        "for i in range(10):\n"
        "    c.request('GET', '/')\n"
        "    r = c.getresponse()\n"
        "    body = r.read()\n"
        "    assert r.status == 200 and body == expected, (i, r.status, len(body))\n"
        "print('ok')\n");
    QTest::newRow("requests.Session") << QStringLiteral(
        "import requests, sys\n"
        "expected = open(sys.argv[2], 'rb').read()\n"
        "s = requests.Session()\n"
        "for i in range(10):\n"
        "    r = s.get('http://127.0.0.1:%s/' % sys.argv[1], timeout=10)\n"
        "    assert r.status_code == 200 and r.content == expected, (i, r.status_code, len(r.content))\n"
        "print('ok')\n");
}

void TestWeb::clientsReusingConnections()
{
    QFETCH(QString, script);
    QProcess python;
    // Debian's interpreter, with Debian's modules.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, QString::number(m_web->boundPort()), capturePath(2)});
    // Up to 60 s for the interpreter to start and make ten requests.
    QVERIFY(python.waitForFinished(60000));
    const QByteArray errors = python.readAllStandardError();
    // The script's error output is shown when it fails.
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, errors.constData());
    QCOMPARE(python.readAllStandardOutput(), QByteArray("ok\n"));
    // Ten requests, ten history lines.
    QTRY_COMPARE(m_log->lines().size(), 10);
}

// Only the extension counts, in any letter case: jpg, jpeg and jpe give JPEG, bmp gives BMP, and
// anything else gives octet-stream, including a path without extension; the dot in the folder name
// x.d is not taken for one.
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
    // A static helper, so no server is involved.
    QCOMPARE(HttpText::contentType(path), type);
}

void TestWeb::hostNamesKeptTenMinutes()
{
    auto asked = std::make_shared<QStringList>();
    // The clock starts at steady_clock's epoch and moves only when the test moves it, so no real
    // time passes.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    HostNameCache cache(
        [asked](const QString& address) {
            *asked << address;
            return fakeLookup(address);
        },
        [now] { return *now; });

    // An address without a name gives an empty string.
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
    // The latch holds the first lookup until all 8 threads have counted down, so the other lookups
    // start while the first is still waiting.
    auto started = std::make_shared<std::latch>(8);
    HostNameCache cache([calls, started](const QString& address) {
        ++*calls;
        // A slow name service: it answers once every asker has set off.
        started->wait();
        return fakeLookup(address);
    });
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&cache, &right, started] {
            // Counting down before asking lets the latch release only once all 8 threads are on
            // their way to lookup.
            started->count_down();
            if (cache.lookup(QStringLiteral("10.0.0.2")) == QLatin1String("beta.example"))
                ++right;
        });
    }
    for (auto& t : threads)
        t.join();
    QCOMPARE(right.load(), 8);
    // One call to the name service for 8 concurrent asks: the other seven received the same
    // pending answer.
    QCOMPARE(calls->load(), 1);
}

// Runs the tests without a GUI application object; the moc include adds the meta-object code for
// the slots declared in this file.
QTEST_GUILESS_MAIN(TestWeb)
#include "tst_web.moc"
