/*
 * Tests a Web server that answers HTTPS and plain HTTP on one port. It uses curl, openssl, a
 * Python TLS client script and raw loopback sockets, and checks the bytes that come back and the
 * entries written to the history log. Before each test, init builds a fresh temporary home holding
 * a green JPEG capture, a history log and a publish snapshot. Each test then calls startWeb with
 * an HTTPS mode and, optionally, certificate and key paths; this creates the server on a
 * system-chosen port. cleanup destroys the server, then the log, then the directory, so every test
 * starts from nothing.
 */
#include "LoopbackSocket.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/NewestFrame.h"
#include "model/PublishSnapshot.h"
#include "net/SelfSignedCertificate.h"
#include "net/Web.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Encodes a 160×120 solid-color image at quality 80; init stores one such encoding as m_picture,
// which is both the capture file served and the byte-for-byte expectation for response bodies.
QByteArray jpeg(QColor color)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(color);
    return JpegCodec::encode(image, 80);
}

// Succeeds only if the file opened and every byte was written, so a short write also fails the
// caller's QVERIFY.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unopenable file yields an empty array; callers compare the result with earlier content to
// tell a kept certificate from a regenerated one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// code stays -1 when the process timed out or did not exit normally, so a test checking code == 0
// fails in both cases.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to timeoutMs (30 s by default). On timeout the child is killed and a default Run with
// empty output is returned; a crash keeps the captured output but sets code to -1.
Run run(const QString& program, const QStringList& args, int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits again after kill so the child has ended before the QProcess is destroyed.
        process.waitForFinished();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// curl reaching only the loopback: no proxy, no configuration file.
Run curl(const QStringList& args)
{
    // curl only skips its configuration file when -q is its first argument, so -q leads the list.
    // -sS hides progress but keeps errors in err, which tests print on failure. --max-time 20
    // stays under run's 30 s limit, so curl reports its own timeout before run kills it.
    return run(QStringLiteral("curl"),
               QStringList{QStringLiteral("-q"), QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                           QStringLiteral("*"), QStringLiteral("--max-time"), QStringLiteral("20")} +
                   args);
}

// One line from the TLS client script, trimmed.
QString client(const QStringList& args)
{
    // Runs https_client.py with a mode word and the port first. On a nonzero exit it returns
    // "failed: " plus stderr, so a failing QCOMPARE shows the script's error rather than an empty
    // line.
    const Run r = run(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral(PIXAMOOR_TESTS_DIR "/https_client.py")} + args);
    if (r.code != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(r.err);
    return QString::fromUtf8(r.out).trimmed();
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies rows to the test of the same
// name. init and cleanup run around every test (and every data row), while m_web is only created
// when a test calls startWeb, so tests can prepare files or state before the server starts.
class TestHttps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void curlTrustsGeneratedCertificate_data();
    void curlTrustsGeneratedCertificate();
    void httpAndHttpsOnOnePort();
    void plainRequestRedirectedWhenHttpsOnly_data();
    void plainRequestRedirectedWhenHttpsOnly();
    void protocolsAndCiphers_data();
    void protocolsAndCiphers();
    void keepAliveOverTls();
    void keepAliveEndsAtTheHundredth();
    void keepAliveIdleClosed();
    void pipelinedRequestsAnswered();
    void sessionResumed_data();
    void sessionResumed();
    void generatedCertificateKeptAndPrivate();
    void generatedCertificateMadeAnew_data();
    void generatedCertificateMadeAnew();
    void unusableCertificateStaysPlain_data();
    void unusableCertificateStaysPlain();
    void givenCertificateServed();
    void unfinishedHandshakeDropped();
    void garbageClosedAndToldOnce_data();
    void garbageClosedAndToldOnce();
    void hugeHeaderOverTls();
    void streamOverTls();
    void tlsCountsAgainstTheLimit();

private:
    void startWeb(Web::Https mode, const QString& certificate = {}, const QString& key = {});
    QString url(const char* scheme, const char* host = "127.0.0.1", const char* path = "/") const
    {
        return QStringLiteral("%1://%2:%3%4")
            .arg(QLatin1String(scheme), QLatin1String(host))
            .arg(m_web->boundPort())
            .arg(QLatin1String(path));
    }
    QString port() const { return QString::number(m_web->boundPort()); }
    // Paths of the generated certificate and key inside the temporary home, which startWeb passes
    // to the server as its folder.
    QString certificatePath() const
    {
        return m_dir->filePath(QLatin1String(SelfSignedCertificate::kCertificateName));
    }
    QString keyPath() const { return m_dir->filePath(QLatin1String(SelfSignedCertificate::kKeyName)); }
    QStringList messages() const;

    // Reset in cleanup only after m_web and m_log, so nothing that uses the directory outlives it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    std::unique_ptr<Web> m_web;
    // m_web is given this object's address, so m_web must be reset first, as cleanup does.
    NewestFrame m_frames;
    QByteArray m_picture;
    // Captured by value, together with m_state, in the server's snapshot lambda. A test that edits
    // the snapshot while the server may be copying it must hold this mutex.
    std::shared_ptr<std::mutex> m_stateMutex = std::make_shared<std::mutex>();
    // Replaced in every init. The lambda made in startWeb holds the current instance, so changes
    // made before startWeb, or later under the mutex, are what the server sees.
    std::shared_ptr<PublishSnapshot> m_state;
};

void TestHttps::initTestCase()
{
    // Runs once before the first test, not before each one like init.
    LoadLanguageTable(QStringLiteral("US"));
}

void TestHttps::init()
{
    // Each test gets its own directory, exported as PIXAMOOR_HOME. ProgramFolder::reset then runs
    // so that a folder worked out for an earlier test is not reused.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("PIXAMOOR_HOME", m_dir->path().toLocal8Bit());
    ProgramFolder::reset();
    // Slot 1 of the snapshot below refers to this Capture1.jpg, and bodies served for the picture
    // are compared with m_picture.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Capture")));
    m_picture = jpeg(Qt::green);
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("Capture/Capture1.jpg")), m_picture));

    m_log = std::make_unique<HistoryLog>();
    // A constant host lookup keeps history lines independent of the machine's name resolution;
    // startWeb sets the same lookup on the server.
    m_log->setHostLookup([](const QString&) { return QStringLiteral("client.test"); });
    m_state = std::make_shared<PublishSnapshot>();
    // Snapshot handed to the server through startWeb's lambda: live, capture slot 1, and the
    // Capture folder written above.
    m_state->live = true;
    m_state->captureSlot = 1;
    m_state->pathCapture = m_dir->filePath(QStringLiteral("Capture/"));
    m_state->displayVersion = QStringLiteral("1.0.0.1");
}

void TestHttps::cleanup()
{
    // The server goes first because it holds pointers to the log and the frames, then the log,
    // then the directory. The variable is unset and ProgramFolder reset so that no later test sees
    // this home.
    m_web.reset();
    m_log.reset();
    m_dir.reset();
    qunsetenv("PIXAMOOR_HOME");
    ProgramFolder::reset();
}

// The provider lambda locks the shared mutex and returns a copy of the snapshot, so the server
// never reads it half-changed. Port 0 lets the system pick a free port, read back through
// boundPort. When certificate and key are empty, the folder passed last is where the self-signed
// pair is kept. The final QVERIFY only returns from startWeb, so a caller still runs on after a
// failed start; the test is nonetheless marked failed.
void TestHttps::startWeb(Web::Https mode, const QString& certificate, const QString& key)
{
    const std::shared_ptr<PublishSnapshot> state = m_state;
    const std::shared_ptr<std::mutex> mutex = m_stateMutex;
    m_web = std::make_unique<Web>([state, mutex] {
        std::lock_guard lock(*mutex);
        return *state;
    });
    m_web->setHistoryLog(m_log.get());
    m_web->setHostLookup([](const QString&) { return QStringLiteral("client.test"); });
    m_web->setStreamFrames(&m_frames);
    m_web->setDefaultPort(0);
    m_web->setHttps(mode, certificate, key, m_dir->path() + u'/');
    m_web->start();
    QVERIFY(m_web->isActive());
}

// Keeps only field 1 of each split history line, so comparisons match message text alone; at(1)
// needs every line to split into at least two fields.
QStringList TestHttps::messages() const
{
    QStringList list;
    for (const QString& line : m_log->lines())
        list << HistoryLog::splitLine(line).at(1);
    return list;
}

// In a row whose trust list has two entries, the second is the certificate path. The test writes
// it in, because that path depends on the directory made by init, which runs after this data
// function.
void TestHttps::curlTrustsGeneratedCertificate_data()
{
    QTest::addColumn<QStringList>("trust");
    QTest::addColumn<QByteArray>("host");
    // --cacert checks the chain and that "localhost" is among the certificate's names.
    QTest::newRow("cacert, localhost")
        << QStringList{QStringLiteral("--cacert"), QString()} << QByteArray("localhost");
    QTest::newRow("cacert, 127.0.0.1")
        << QStringList{QStringLiteral("--cacert"), QString()} << QByteArray("127.0.0.1");
    QTest::newRow("-k") << QStringList{QStringLiteral("-k")} << QByteArray("127.0.0.1");
}

void TestHttps::curlTrustsGeneratedCertificate()
{
    QFETCH(QStringList, trust);
    QFETCH(QByteArray, host);
    startWeb(Web::Https::Both);
    // Only the --cacert rows have two entries; -k trusts without any file.
    if (trust.size() == 2)
        trust[1] = certificatePath();
    // -D - writes the response headers to stdout ahead of the body, so out begins with the status
    // line and ends with the picture.
    const Run r =
        curl(trust + QStringList{QStringLiteral("-D"), QStringLiteral("-"), url("https", host.constData())});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(r.out.endsWith(m_picture));
}

// Both requests go to the same bound port, and the server tells TLS from plain HTTP there. Each
// served picture logs one DemandeImg entry, hence the count of 2.
void TestHttps::httpAndHttpsOnOnePort()
{
    startWeb(Web::Https::Both);
    const Run plain = curl({QStringLiteral("-D"), QStringLiteral("-"), url("http")});
    QVERIFY2(plain.code == 0, plain.err.constData());
    const Run secure = curl({QStringLiteral("-k"), QStringLiteral("-D"), QStringLiteral("-"), url("https")});
    QVERIFY2(secure.code == 0, secure.err.constData());
    QVERIFY(plain.out.endsWith(m_picture));
    QVERIFY(secure.out.endsWith(m_picture));
    // Plain HTTP keeps its one request per connection; TLS keeps the connection for the next.
    QVERIFY(plain.out.contains("\r\nConnection: close\r\n"));
    QVERIFY(secure.out.contains("\r\nConnection: keep-alive\r\n"));
    QCOMPARE(messages().count(Msg(QStringLiteral("DemandeImg"))), 2);
}

// A %1 in either column becomes the bound port. The rows cover these cases: a Host with its own
// port is kept; a Host without one gets the server's port; a missing Host, or one holding "/" and
// "@", falls back to the address connected to; an absolute target supplies its own authority.
void TestHttps::plainRequestRedirectedWhenHttpsOnly_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("location"); // %1: the port
    QTest::newRow("host with port") << QByteArray("GET /cam?x=1 HTTP/1.1\r\nHost: cam.example:8443\r\n\r\n")
                                    << QStringLiteral("https://cam.example:8443/cam?x=1");
    QTest::newRow("host without port") << QByteArray("GET /a HTTP/1.1\r\nHost: cam.example\r\n\r\n")
                                       << QStringLiteral("https://cam.example:%1/a");
    QTest::newRow("IPv6 host") << QByteArray("HEAD / HTTP/1.1\r\nHost: [::1]:%1\r\n\r\n")
                               << QStringLiteral("https://[::1]:%1/");
    QTest::newRow("no host: the address it came to")
        << QByteArray("GET /pic.jpg HTTP/1.0\r\n\r\n") << QStringLiteral("https://127.0.0.1:%1/pic.jpg");
    QTest::newRow("untrusted host: the address it came to")
        << QByteArray("GET / HTTP/1.1\r\nHost: evil.example/x@y\r\n\r\n")
        << QStringLiteral("https://127.0.0.1:%1/");
    QTest::newRow("absolute target")
        << QByteArray("GET http://cam.example:9/p?q HTTP/1.1\r\nHost: cam.example:9\r\n\r\n")
        << QStringLiteral("https://cam.example:9/p?q");
}

void TestHttps::plainRequestRedirectedWhenHttpsOnly()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, location);
    startWeb(Web::Https::Only);
    // Filled in before sending, because the IPv6 row names the port in its Host line.
    request.replace("%1", port().toLatin1());
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    bool closed = false;
    const QByteArray answer = readToEnd(fd, 10000, &closed);
    ::close(fd);
    QVERIFY(closed);
    // Only rows whose location holds %1 call arg, since QString::arg warns when the placeholder is
    // absent.
    if (location.contains(QLatin1String("%1")))
        location = location.arg(port());
    // The whole answer is compared byte for byte: a 308 with no body, then the close checked
    // above.
    QCOMPARE(answer, "HTTP/1.1 308 Permanent Redirect\r\nLocation: " + location.toLatin1() +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Not served, and told once (the refusal interval).
    const QStringList told = messages().filter(QStringLiteral("plain HTTP request"));
    QTRY_COMPARE(told.size(), 1);
    QVERIFY(!messages().contains(Msg(QStringLiteral("DemandeImg"))));

    // HTTPS itself is served on that port, and curl follows the redirect there.
    const Run followed = curl({QStringLiteral("-k"), QStringLiteral("-L"), url("http")});
    QVERIFY2(followed.code == 0, followed.err.constData());
    QCOMPARE(followed.out, m_picture);
}

// The get mode prints "ok", the TLS version, the cipher, the status line and a number, or
// "refused" and a reason. The TLS 1.2 rows accept only ECDHE-ECDSA suites with GCM or ChaCha20.
// The CBC-only row offers just CBC suites and expects the server to fail the handshake.
void TestHttps::protocolsAndCiphers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected"); // a regular expression
    QTest::newRow("TLS 1.3") << QStringList{QStringLiteral("1.3")}
                             << QStringLiteral("^ok TLSv1\\.3 TLS_\\S+ HTTP/1\\.1 200 OK \\d+$");
    QTest::newRow("TLS 1.2")
        << QStringList{QStringLiteral("1.2")}
        << QStringLiteral(
               "^ok TLSv1\\.2 ECDHE-ECDSA-(AES\\d+-GCM-SHA\\d+|CHACHA20-POLY1305) HTTP/1\\.1 200 OK \\d+$");
    QTest::newRow("TLS 1.2, ChaCha20 asked")
        << QStringList{QStringLiteral("1.2"), QStringLiteral("ECDHE-ECDSA-CHACHA20-POLY1305")}
        << QStringLiteral("^ok TLSv1\\.2 ECDHE-ECDSA-CHACHA20-POLY1305 ");
    // The server's alert, not the client's own refusal.
    QTest::newRow("TLS 1.1 refused")
        << QStringList{QStringLiteral("1.1")}
        << QStringLiteral(
               "^refused (TLSV1_ALERT_PROTOCOL_VERSION|UNSUPPORTED_PROTOCOL|TLSV1_ALERT_INTERNAL_ERROR)$");
    QTest::newRow("CBC only refused")
        << QStringList{QStringLiteral("1.2"),
                       QStringLiteral("ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-"
                                      "AES128-SHA:ECDHE-ECDSA-AES256-SHA")}
        << QStringLiteral("^refused SSLV3_ALERT_HANDSHAKE_FAILURE$");
}

void TestHttps::protocolsAndCiphers()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    startWeb(Web::Https::Both);
    const QString line = client(QStringList{QStringLiteral("get"), port()} + args);
    // The client's line is the failure message, so a mismatch shows what was negotiated.
    QVERIFY2(QRegularExpression(expected).match(line).hasMatch(), qPrintable(line));
}

void TestHttps::keepAliveOverTls()
{
    startWeb(Web::Https::Both);
    // -v writes connection diagnostics to err. Two URLs in one curl run share a connection only if
    // the server keeps it open. Exactly one "SSL connection using" line means one handshake served
    // both requests.
    const Run r = curl({QStringLiteral("-v"), QStringLiteral("-k"), url("https", "127.0.0.1", "/a"),
                        url("https", "127.0.0.1", "/b")});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(r.out, m_picture + m_picture);
    QVERIFY2(r.err.contains("Re-using existing connection"), r.err.constData());
    QCOMPARE(r.err.count("SSL connection using"), 1);

    // Plain HTTP: still one request per connection.
    const Run plain =
        curl({QStringLiteral("-v"), url("http", "127.0.0.1", "/a"), url("http", "127.0.0.1", "/b")});
    QVERIFY2(plain.code == 0, plain.err.constData());
    QCOMPARE(plain.out, m_picture + m_picture);
    // Plain HTTP closes after each answer, so curl has to open a second connection.
    QVERIFY(!plain.err.contains("Re-using existing connection"));
}

void TestHttps::keepAliveEndsAtTheHundredth()
{
    startWeb(Web::Https::Both);
    // Over one TLS connection, responses 1 to 99 carry keep-alive. The 100th carries close, and
    // the server then ends the connection.
    QCOMPARE(client({QStringLiteral("keepalive"), port(), QStringLiteral("100")}),
             QStringLiteral("keep-alive*99 close*1 closed"));
    // QTRY because the server drops the connection asynchronously after the client sees the close.
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestHttps::keepAliveIdleClosed()
{
    startWeb(Web::Https::Both);
    // Set after start; with 300 ms the idle close comes well before the 10 limit checked below.
    m_web->setKeepAliveIdle(std::chrono::milliseconds(300));
    const QString line = client({QStringLiteral("idle"), port()});
    QVERIFY2(line.startsWith(QStringLiteral("keep-alive closed ")), qPrintable(line));
    // section(u' ', 2) takes the third field of the line. For example, "keep-alive closed 0.31"
    // yields 0.31, which must stay under 10.
    QVERIFY2(line.section(u' ', 2).toDouble() < 10, qPrintable(line));
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestHttps::pipelinedRequestsAnswered()
{
    startWeb(Web::Https::Both);
    // Both pipelined requests are answered in order on one connection, and the second answer
    // carries Connection: close.
    QCOMPARE(client({QStringLiteral("pipelined"), port()}),
             QStringLiteral("HTTP/1.1 200 OK keep-alive HTTP/1.1 200 OK ['Connection: close']"));
}

void TestHttps::sessionResumed_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("TLS 1.2") << QStringLiteral("1.2");
    QTest::newRow("TLS 1.3") << QStringLiteral("1.3");
}

void TestHttps::sessionResumed()
{
    QFETCH(QString, version);
    startWeb(Web::Https::Both);
    // The client reconnects with the session from its first connection, and the server must resume
    // it for both TLS versions.
    QCOMPARE(client({QStringLiteral("resume"), port(), version}),
             QStringLiteral("first False second True HTTP/1.1 200 OK"));
}

void TestHttps::generatedCertificateKeptAndPrivate()
{
    startWeb(Web::Https::Both);
    // Zero-initialized so the struct holds no garbage if stat fails.
    struct stat key
    {
    };
    QCOMPARE(::stat(QFile::encodeName(keyPath()).constData(), &key), 0);
    // 0600: read and write for the owner, nothing for anyone else.
    QCOMPARE(key.st_mode & 0777, mode_t(0600));
    // No temporary file left beside them.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("https-*")}, QDir::Files).size(), 2);

    // The fingerprint as openssl shows it, in the getter and in the history.
    const Run shown = run(QStringLiteral("openssl"),
                          {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                           QStringLiteral("-sha256"), QStringLiteral("-in"), certificatePath()});
    QCOMPARE(shown.code, 0);
    // Takes everything after the first '=' in the openssl fingerprint line.
    const QString fingerprint = QString::fromLatin1(shown.out).trimmed().section(u'=', 1);
    // A SHA-256 digest is 32 bytes; as colon-separated hex pairs that is 32×2 + 31 = 95
    // characters.
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);
    QCOMPARE(m_web->httpsFingerprint(), fingerprint);
    QVERIFY(messages().contains(MsgFmt(QStringLiteral("HttpsOn"), {fingerprint})));

    // EC P-256, two years, and the names a browser on this machine may use.
    const Run text =
        run(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"),
                                        QStringLiteral("-text"), QStringLiteral("-in"), certificatePath()});
    QVERIFY(text.out.contains("NIST CURVE: P-256"));
    QVERIFY(text.out.contains("DNS:localhost"));
    QVERIFY(text.out.contains("IP Address:127.0.0.1"));
    QVERIFY(text.out.contains("IP Address:0:0:0:0:0:0:0:1"));
    QVERIFY(text.out.contains("CA:FALSE"));
    // openssl -checkend exits 0 if the certificate is still valid that many seconds from now and 1
    // if it will have expired. Valid at 729 days but expired by 731 days pins the lifetime to
    // about two years.
    const Run end = run(QStringLiteral("openssl"),
                        {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-checkend"),
                         QString::number(729 * 86400), QStringLiteral("-in"), certificatePath()});
    QCOMPARE(end.code, 0);
    const Run after = run(QStringLiteral("openssl"),
                          {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-checkend"),
                           QString::number(731 * 86400), QStringLiteral("-in"), certificatePath()});
    QCOMPARE(after.code, 1);

    // A later start uses the same files.
    const QByteArray before = readFile(certificatePath());
    // The old server is destroyed first, then a new one starts with the same folder.
    m_web.reset();
    startWeb(Web::Https::Both);
    QCOMPARE(readFile(certificatePath()), before);
    QCOMPARE(m_web->httpsFingerprint(), fingerprint);
}

void TestHttps::generatedCertificateMadeAnew_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("certificate missing") << QStringLiteral("missing");
    QTest::newRow("certificate unreadable") << QStringLiteral("garbage");
    QTest::newRow("key of another") << QStringLiteral("other key");
}

void TestHttps::generatedCertificateMadeAnew()
{
    QFETCH(QString, damage);
    // Without a server: the first ensure makes a pair (made true), and the second finds it usable
    // and keeps it (made false).
    const SelfSignedCertificate::Files first = SelfSignedCertificate::ensure(m_dir->path() + u'/');
    QVERIFY(first.made);
    const QByteArray before = readFile(first.certificate);
    QVERIFY(!SelfSignedCertificate::ensure(m_dir->path() + u'/').made);
    if (damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(first.certificate));
    } else if (damage == QLatin1String("garbage")) {
        QVERIFY(writeFile(first.certificate, "-----BEGIN CERTIFICATE-----\nnonsense\n"));
    } else {
        QTemporaryDir other;
        const SelfSignedCertificate::Files second = SelfSignedCertificate::ensure(other.path() + u'/');
        QVERIFY(QFile::remove(first.key));
        QVERIFY(QFile::copy(second.key, first.key));
    }
    startWeb(Web::Https::Both);
    // After each kind of damage, starting the server must make a new pair. A new certificate
    // chains and names localhost, which the curl call checks.
    QVERIFY(readFile(certificatePath()) != before);
    QVERIFY(!m_web->httpsFingerprint().isEmpty());
    const Run r = curl({QStringLiteral("--cacert"), certificatePath(), url("https", "localhost")});
    QVERIFY2(r.code == 0, r.err.constData());
}

// All three rows start the server with HTTPS Only. The certificate is either missing, not PEM, or
// paired with the key from a different generated pair.
void TestHttps::unusableCertificateStaysPlain_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::newRow("missing") << QStringLiteral("missing.pem") << QString();
    QTest::newRow("not PEM") << QStringLiteral("garbage.pem") << QStringLiteral("garbage.pem");
    QTest::newRow("key of another") << QStringLiteral("mine/https-cert.pem")
                                    << QStringLiteral("theirs/https-key.pem");
}

void TestHttps::unusableCertificateStaysPlain()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("garbage.pem")), "not a certificate\n"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("mine")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("theirs")));
    // Two independent generated pairs, so the last row can combine the certificate from one with
    // the key from the other.
    SelfSignedCertificate::ensure(m_dir->filePath(QStringLiteral("mine/")));
    SelfSignedCertificate::ensure(m_dir->filePath(QStringLiteral("theirs/")));
    // An empty key is passed on as empty rather than joined to the directory path.
    const QString keyFile = key.isEmpty() ? QString() : m_dir->filePath(key);
    startWeb(Web::Https::Only, m_dir->filePath(certificate), keyFile);

    // One entry saying why, and the server answers plain HTTP (no redirect) on its port.
    const QStringList errors = messages().filter(QStringLiteral("HTTPS is off"));
    // Even in Only mode, an unusable certificate leaves the server on plain HTTP. It logs exactly
    // one entry naming the certificate path, and plain requests get the picture rather than a
    // redirect.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(m_dir->filePath(certificate)), qPrintable(errors.first()));
    QVERIFY(m_web->httpsFingerprint().isEmpty());
    const Run plain = curl({url("http")});
    QVERIFY2(plain.code == 0, plain.err.constData());
    QCOMPARE(plain.out, m_picture);
    const Run secure = curl({QStringLiteral("-k"), url("https")});
    QVERIFY(secure.code != 0);

    // A restart (a new port) tells it no more.
    m_web->stop();
    m_web->start();
    QCOMPARE(messages().filter(QStringLiteral("HTTPS is off")).size(), 1);
}

void TestHttps::givenCertificateServed()
{
    // A certificate made elsewhere (here by the openssl tool), RSA this time.
    const QString certificate = m_dir->filePath(QStringLiteral("given.pem"));
    const QString key = m_dir->filePath(QStringLiteral("given.key"));
    const Run made = run(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                          QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost"),
                          QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    QVERIFY2(made.code == 0, made.err.constData());
    startWeb(Web::Https::Both, certificate, key);
    const Run r = curl({QStringLiteral("--cacert"), certificate, url("https", "localhost")});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(r.out, m_picture);
    // With a given pair, no generated certificate is written to the folder.
    QVERIFY(!QFile::exists(certificatePath())); // none of our own made
    // With an RSA key, TLS 1.2 negotiates an ECDHE-RSA suite instead of the ECDSA ones seen with
    // the generated certificate.
    QVERIFY(QRegularExpression(QStringLiteral("^ok TLSv1\\.2 ECDHE-RSA-"))
                .match(client({QStringLiteral("get"), port(), QStringLiteral("1.2")}))
                .hasMatch());
}

void TestHttps::unfinishedHandshakeDropped()
{
    startWeb(Web::Https::Both);
    // A 300 ms read timeout ends the incomplete handshake quickly, well inside readToEnd's 10000
    // ms wait.
    m_web->setReadTimeout(std::chrono::milliseconds(300));
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    // The start of a ClientHello record, and nothing more.
    static const char kStart[] = "\x16\x03\x01\x02\x00\x01";
    ::send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
    bool closed = false;
    const QByteArray answer = readToEnd(fd, 10000, &closed);
    ::close(fd);
    QVERIFY(closed);
    // Dropped in silence: nothing comes back before the close.
    QVERIFY(answer.isEmpty());
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

// The lengths are explicit because the second row contains a NUL byte, where a plain C-string
// constructor would stop. 21 is 5 bytes plus 16 characters, and 13 is 2 + 7 + 4.
void TestHttps::garbageClosedAndToldOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("answer"); // what comes back before the close
    // TLS answers noise with an alert record, then closes.
    QTest::newRow("handshake record of noise") << QByteArray("\x16\x03\x01\x00\x10"
                                                             "0123456789abcdef",
                                                             21)
                                               << QByteArray("\x15\x03");
    QTest::newRow("not TLS, not HTTP")
        << QByteArray("\x16\x00garbage\r\n\r\n", 13) << QByteArray("HTTP/1.1 400 Bad Request\r\n");
}

void TestHttps::garbageClosedAndToldOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, answer);
    startWeb(Web::Https::Both);
    // Three identical connections, so the check below can show the history entry is written once,
    // not three times.
    for (int i = 0; i < 3; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        QVERIFY(fd >= 0);
        ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        bool closed = false;
        const QByteArray got = readToEnd(fd, 10000, &closed);
        ::close(fd);
        QVERIFY(closed);
        QVERIFY2(got.startsWith(answer), got.toHex().constData());
    }
    // Only the row that gets a TLS alert expects a refusal entry; the 400 row is not checked for
    // one.
    if (answer.startsWith('\x15'))
        QTRY_COMPARE(messages().filter(QStringLiteral("HTTPS: connection from 127.0.0.1 refused")).size(), 1);
    // The server goes on.
    const Run r = curl({QStringLiteral("-k"), url("https")});
    QCOMPARE(r.out, m_picture);
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestHttps::hugeHeaderOverTls()
{
    startWeb(Web::Https::Both);
    const QString line = client({QStringLiteral("bigheader"), port()});
    // The 400 goes out before the close, but a client still sending may lose it to the reset that
    // closing over its unread bytes makes: either way the connection ends.
    static const QStringList kEnds{QStringLiteral("HTTP/1.1 400 Bad Request closed"),
                                   QStringLiteral("reset closed"), QStringLiteral("none closed")};
    QVERIFY2(kEnds.contains(line), qPrintable(line));
    // QTRY because the history entry may be written after the client has already seen the
    // connection end.
    QTRY_VERIFY(!messages().filter(QStringLiteral("malformed or oversized")).isEmpty());
    QTRY_COMPARE(m_web->connectionCount(), 0);
}

void TestHttps::streamOverTls()
{
    {
        // Set under the mutex the server's lambda uses, and before startWeb, so the first snapshot
        // already has 10 frames per second.
        std::lock_guard lock(*m_stateMutex);
        m_state->streamFps = 10;
    }
    startWeb(Web::Https::Both);
    QProcess viewer;
    // Started without waiting; the viewer registers with m_frames once its stream request arrives.
    viewer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(PIXAMOOR_TESTS_DIR "/https_client.py"), QStringLiteral("stream"), port()});
    // Frames are kept only while someone watches.
    QTRY_COMPARE_WITH_TIMEOUT(m_frames.viewers(), 1, 20000);
    // Published only after a viewer is counted, because frames published with no viewer are not
    // kept.
    const QByteArray frame = jpeg(Qt::blue);
    m_frames.publish(frame, "image/jpeg", std::chrono::steady_clock::now());
    QVERIFY(viewer.waitForFinished(20000));
    const QString line = QString::fromUtf8(viewer.readAllStandardOutput()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("HTTP/1.1 200 OK multipart/x-mixed-replace")),
             qPrintable(line + QString::fromUtf8(viewer.readAllStandardError())));
    // The line ends with the part's content type, the frame's first bytes in hex, and its size, so
    // the frame arrived whole.
    QVERIFY2(line.endsWith(QStringLiteral(" image/jpeg ffd8 %1").arg(frame.size())), qPrintable(line));
    // The viewer has gone: the next frames find out, and the connection ends.
    const auto frameMadeNobodyWatching = [&] {
        m_frames.publish(frame, "image/jpeg", std::chrono::steady_clock::now());
        return m_web->connectionCount() == 0 && m_frames.viewers() == 0;
    };
    QTRY_VERIFY(frameMadeNobodyWatching());
}

void TestHttps::tlsCountsAgainstTheLimit()
{
    startWeb(Web::Https::Both);
    // With a limit of 1, the partial handshake below takes the only slot; this shows a pending TLS
    // connection counts.
    m_web->setConnectionLimit(1);
    const int fd = connectLoopback(m_web->boundPort());
    QVERIFY(fd >= 0);
    static const char kStart[] = "\x16\x03\x01\x02\x00\x01";
    ::send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
    QTRY_COMPARE(m_web->connectionCount(), 1);
    // curl's connection is refused while the raw socket holds the slot.
    const Run refused = curl({QStringLiteral("-k"), url("https")});
    QVERIFY(refused.code != 0);
    ::close(fd);
    // Closing the raw socket frees the slot, so a later HTTPS request is served again.
    QTRY_COMPARE(m_web->connectionCount(), 0);
    const Run served = curl({QStringLiteral("-k"), url("https")});
    QCOMPARE(served.out, m_picture);
}

// Runs the tests under a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestHttps)
#include "tst_https.moc"
