// Uploads to S3-compatible storage against a local S3 server that checks every signature with
// AWS's own signer (tests/s3): the objects and their headers, the server's refusals in the
// history, an unknown https certificate, and servers that stall or answer nonsense (S3 and WebDAV).
#include "S3TestServer.h"
#include "TestMain.h"
#include "UploadTestKit.h"

#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "model/Settings.h"
#include "net/FtpUploader.h"
#include "net/S3Upload.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QStringList g_messages; // everything the process logged through Qt
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestS3 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void objectKey_data();
    void objectKey();
    void storesLiveAndArchive_data();
    void storesLiveAndArchive();
    void refusalIsRecordedOnce_data();
    void refusalIsRecordedOnce();
    void unknownCertificate_data();
    void unknownCertificate();
    void badServerIsTimeBound_data();
    void badServerIsTimeBound();
    void badAddress_data();
    void badAddress();

private:
    FtpSettings settingsFor(const S3TestServer& server) const;

    QTemporaryDir m_dir;
    HistoryLog m_history;
    S3TestServer::Options m_account;
};

void TestS3::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_previousHandler = qInstallMessageHandler(keepMessage);
    qRegisterMetaType<FtpUpload::Result>();
    uploadTestHome(m_dir.path());
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("https_proxy", "http://127.0.0.1:9");
    m_history.setFilePath(m_dir.filePath(QStringLiteral("pixamoor.log")));
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestS3::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
    // The secret goes into the signature only: never into a message or the history.
    for (const QString& line : std::as_const(g_messages))
        QVERIFY2(!line.contains(m_account.secret), qPrintable(line));
    QVERIFY(!fileBytes(m_history.filePath()).contains(m_account.secret.toUtf8()));
}

// The account through the settings the program keeps, as the preferences would leave them.
FtpSettings TestS3::settingsFor(const S3TestServer& server) const
{
    Settings kept;
    kept.FtpProtocol = QStringLiteral("S3");
    kept.FtpEndpoint = server.endpoint();
    kept.FtpRegion = m_account.region;
    kept.FtpBucket = QStringLiteral("pictures");
    kept.FtpUser = m_account.access;
    kept.FtpPass = m_account.secret;
    kept.FtpPath = QStringLiteral("live/cam.jpg");
    kept.Freq = 10;
    FtpSettings s = FtpSettings::from(kept);
    s.connectTimeoutMs = 5000;
    s.readTimeoutS = 10;
    return s;
}

void TestS3::objectKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "live/cam-1_a.jpg"
                           << "live/cam-1_a.jpg";
    QTest::newRow("leading slashes") << "//live/cam.jpg"
                                     << "live/cam.jpg";
    QTest::newRow("blank, accent, hash") << "ma caméra/vue #1.jpg"
                                         << "ma-cam-ra/vue--1.jpg";
    QTest::newRow("signing's own characters") << "a+b=c&d?e%f~g.jpg"
                                              << "a-b-c-d-e-f-g.jpg";
}

void TestS3::objectKey()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(S3Upload::objectKey(name), key);
}

void TestS3::storesLiveAndArchive_data()
{
    QTest::addColumn<bool>("pathStyle");
    QTest::addColumn<bool>("publicRead");
    QTest::addColumn<int>("cacheSeconds"); // 0: Freq, 10 here
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("maxAge");
    QTest::newRow("path style, cached for Freq") << true << false << 0 << "live/cam.jpg"
                                                 << "live/cam.jpg"
                                                 << "max-age=10";
    QTest::newRow("bucket in the host name, public, cached 300 s") << false << true << 300 << "cam.jpg"
                                                                   << "cam.jpg"
                                                                   << "max-age=300";
    QTest::newRow("name with characters that do not sign alike")
        << true << false << 0 << "/ma caméra/vue #1.jpg"
        << "ma-cam-ra/vue--1.jpg"
        << "max-age=10";
}

void TestS3::storesLiveAndArchive()
{
    QFETCH(bool, pathStyle);
    QFETCH(bool, publicRead);
    QFETCH(int, cacheSeconds);
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, maxAge);
    S3TestServer::Options options = m_account;
    options.virtualHost = QStringLiteral("localhost");
    S3TestServer server;
    QVERIFY(server.start(options));

    Settings kept;
    kept.FtpProtocol = QStringLiteral("S3");
    // "pictures.localhost" reaches the loopback without a name lookup.
    kept.FtpEndpoint =
        pathStyle ? server.endpoint() : QStringLiteral("http://localhost:%1/").arg(server.port());
    kept.FtpRegion = m_account.region;
    kept.FtpBucket = QStringLiteral("pictures");
    kept.FtpPathStyle = pathStyle;
    kept.FtpPublicRead = publicRead;
    kept.FtpCacheSeconds = cacheSeconds;
    kept.Freq = 10;
    kept.FtpUser = m_account.access;
    kept.FtpPass = m_account.secret;
    kept.FtpPath = path;
    kept.FtpArchivePath = QStringLiteral("archive/%d/%t.jpg");
    FtpSettings settings = FtpSettings::from(kept);
    settings.readTimeoutS = 10;

    const QString local = noiseJpeg(m_dir.filePath(QStringLiteral("Capture1.jpg")), 160, 120, 7);
    const QDateTime taken(QDate(2026, 3, 4), QTime(5, 6, 7));
    const FtpUpload::Result result = FtpUpload::run(settings, local, nullptr, taken);
    QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(result.archiveError, QString());

    const QString archiveKey = S3Upload::objectKey(FtpUpload::archiveName(kept.FtpArchivePath, taken));
    QVERIFY2(QRegularExpression(QStringLiteral("^archive/[A-Za-z0-9._-]+/[A-Za-z0-9._-]+\\.jpg$"))
                 .match(archiveKey)
                 .hasMatch(),
             qPrintable(archiveKey));
    for (const QString& name : {key, archiveKey}) {
        const S3TestServer::Object object = server.read(QStringLiteral("pictures"), name);
        QCOMPARE(object.status, 200);
        QCOMPARE(object.body, fileBytes(local));
        QCOMPARE(object.headers.value("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(object.headers.value("cache-control"), maxAge.toUtf8());
        QCOMPARE(object.headers.value("x-amz-acl"), publicRead ? QByteArray("public-read") : QByteArray());
    }
    // Both objects went to the bucket as the style names it, and nothing was refused.
    QTRY_COMPARE(server.requests().size(), 2 + 2); // two PUTs, two reads
    for (const QJsonObject& request : server.requests().mid(0, 2)) {
        QCOMPARE(request.value(QStringLiteral("outcome")).toString(), QStringLiteral("stored"));
        QCOMPARE(
            request.value(QStringLiteral("host")).toString().startsWith(QLatin1String("pictures.localhost:")),
            !pathStyle);
    }
}

void TestS3::refusalIsRecordedOnce_data()
{
    QTest::addColumn<QString>("change");    // what is wrong
    QTest::addColumn<QStringList>("words"); // what the history entry says
    QTest::newRow("wrong secret") << "secret" << QStringList{"SignatureDoesNotMatch", "HTTP 403"};
    QTest::newRow("unknown access key")
        << "access" << QStringList{"InvalidAccessKeyId", "does not exist in our records"};
    QTest::newRow("missing bucket") << "bucket"
                                    << QStringList{"NoSuchBucket", "The specified bucket does not exist",
                                                   "HTTP 404"};
    QTest::newRow("wrong region") << "region" << QStringList{"AuthorizationHeaderMalformed", "eu-west-3"};
    QTest::newRow("clock an hour off") << "clock" << QStringList{"15 minutes", "horloge"};
}

void TestS3::refusalIsRecordedOnce()
{
    QFETCH(QString, change);
    QFETCH(QStringList, words);
    S3TestServer::Options options = m_account;
    if (change == QLatin1String("clock"))
        options.clockOffsetS = 3600;
    S3TestServer server;
    QVERIFY(server.start(options));
    const FtpSettings good = settingsFor(server);
    const QString first = noiseJpeg(m_dir.filePath(QStringLiteral("first.jpg")), 160, 120, 1);
    const QString second = noiseJpeg(m_dir.filePath(QStringLiteral("second.jpg")), 160, 120, 2);
    if (change != QLatin1String("clock")) {
        QCOMPARE(int(FtpUpload::run(good, first).outcome), int(FtpUpload::Result::Outcome::Uploaded));
        QCOMPARE(server.read(QStringLiteral("pictures"), QStringLiteral("live/cam.jpg")).body,
                 fileBytes(first));
    }

    FtpSettings bad = good;
    if (change == QLatin1String("secret"))
        bad.password = QStringLiteral("not-the-secret");
    else if (change == QLatin1String("access"))
        bad.user = QStringLiteral("AKIANOBODY");
    else if (change == QLatin1String("bucket"))
        bad.bucket = QStringLiteral("absent");
    else if (change == QLatin1String("region"))
        bad.region = QStringLiteral("us-west-2");

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(bad);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int before = int(historyMessages(m_history).size());
    // Two pictures in a row fail alike: one entry for both.
    for (int i = 1; i <= 2; ++i) {
        uploader.SendFTP(second);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), i, 30000);
    }
    QCOMPARE(failed.count(), 2);
    const QStringList added = historyMessages(m_history).mid(before);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith(QLatin1String("Erreur S3 : ")), qPrintable(added.first()));
    for (const QString& word : words)
        QVERIFY2(added.first().contains(word), qPrintable(added.first()));
    // The old object is whole.
    const S3TestServer::Object object =
        server.read(QStringLiteral("pictures"), QStringLiteral("live/cam.jpg"));
    if (change == QLatin1String("clock"))
        QCOMPARE(object.status, 404);
    else
        QCOMPARE(object.body, fileBytes(first));

    if (change == QLatin1String("clock"))
        return; // nothing the settings can mend
    // Mended, the next picture goes up and the history says the uploads work again.
    uploader.setSettings(good);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    uploader.SendFTP(second);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(server.read(QStringLiteral("pictures"), QStringLiteral("live/cam.jpg")).body, fileBytes(second));
    QCOMPARE(historyMessages(m_history).size(), before + 2);
    QVERIFY2(historyMessages(m_history).last().contains(QLatin1String("(2 ")),
             qPrintable(historyMessages(m_history).last()));
}

void TestS3::unknownCertificate_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("unknown") << false;
    QTest::newRow("trusted by its fingerprint") << true;
}

void TestS3::unknownCertificate()
{
    QFETCH(bool, trusted);
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    if (!QFile::exists(cert)) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }
    QProcess digest;
    digest.start(QStringLiteral("openssl"), {"x509", "-in", cert, "-noout", "-fingerprint", "-sha256"});
    QVERIFY(digest.waitForFinished(20000));
    const QString fingerprint =
        QString::fromLatin1(digest.readAllStandardOutput()).trimmed().section(u'=', 1);
    QCOMPARE(fingerprint.size(), 95);

    S3TestServer::Options options = m_account;
    options.tlsCert = cert;
    options.tlsKey = key;
    S3TestServer server;
    QVERIFY(server.start(options));
    FtpSettings settings = settingsFor(server);
    settings.endpoint = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    if (trusted)
        settings.trustedCert = QStringLiteral("sha256 Fingerprint=") + fingerprint;
    const QString local = noiseJpeg(m_dir.filePath(QStringLiteral("secure.jpg")), 160, 120, 3);
    const FtpUpload::Result result = FtpUpload::run(settings, local);
    if (trusted) {
        QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Uploaded));
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("stored"));
    } else {
        // Refused in the handshake: no request, so no signature, ever left.
        QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Failed));
        QCOMPARE(result.unknownCert, fingerprint);
        QVERIFY2(result.error.contains(fingerprint), qPrintable(result.error));
        QCOMPARE(server.requests().size(), 0);
    }
}

void TestS3::badServerIsTimeBound_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("answer"); // what the server says once the request is in; empty: nothing
    QTest::addColumn<bool>("closes");       // and then it hangs up
    QTest::newRow("S3, silent") << "S3" << QByteArray() << false;
    QTest::newRow("S3, garbage") << "S3" << QByteArray("\x16\x03\x01 no HTTP here\r\n\r\n") << true;
    QTest::newRow("S3, answer stalls mid-body")
        << "S3" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf") << false;
    QTest::newRow("WebDAV, silent") << "WebDAV" << QByteArray() << false;
    QTest::newRow("WebDAV, garbage") << "WebDAV" << QByteArray("200 OK, trust me\r\n\r\n") << true;
}

void TestS3::badServerIsTimeBound()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, answer);
    QFETCH(bool, closes);
    QTcpServer bad;
    QVERIFY(bad.listen(QHostAddress::LocalHost));
    connect(&bad, &QTcpServer::newConnection, &bad, [&bad, answer, closes] {
        while (QTcpSocket* client = bad.nextPendingConnection()) {
            connect(client, &QTcpSocket::readyRead, client, [client, answer, closes] {
                client->readAll();
                if (answer.isEmpty() || client->property("answered").toBool())
                    return;
                client->setProperty("answered", true);
                client->write(answer);
                if (closes)
                    client->disconnectFromHost();
            });
        }
    });

    FtpSettings settings;
    settings.protocol = FtpSettings::protocolFromName(protocol);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(bad.serverPort());
    settings.host = url;
    settings.endpoint = url;
    settings.bucket = QStringLiteral("pictures");
    settings.user = m_account.access;
    settings.password = m_account.secret;
    settings.path = QStringLiteral("cam.jpg");
    settings.connectTimeoutMs = 5000;
    settings.readTimeoutS = 1;
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int before = int(historyMessages(m_history).size());

    int ticks = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, &beat, [&ticks] { ++ticks; });
    beat.start(20);
    QElapsedTimer took;
    took.start();
    uploader.SendFTP(noiseJpeg(m_dir.filePath(QStringLiteral("Capture1.jpg")), 160, 120, 4));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // Bounded by the read timeout (and the whole request's bound), not by the server.
    QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    if (!closes) // the event loop went on while the worker waited
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(failed.count(), 1);
    const QStringList added = historyMessages(m_history).mid(before);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith(QStringLiteral("Erreur %1 : ").arg(protocol)),
             qPrintable(added.first()));
}

void TestS3::badAddress_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("url");
    QTest::newRow("S3, not http") << "S3"
                                  << "ftp://127.0.0.1/";
    QTest::newRow("S3, no host") << "S3"
                                 << "https://";
    QTest::newRow("WebDAV, a bare name") << "WebDAV"
                                         << "127.0.0.1";
    QTest::newRow("WebDAV, password in the address") << "WebDAV"
                                                     << "http://bob:Sesame-42@127.0.0.1:9/";
}

void TestS3::badAddress()
{
    QFETCH(QString, protocol);
    QFETCH(QString, url);
    FtpSettings settings;
    settings.protocol = FtpSettings::protocolFromName(protocol);
    settings.host = url;
    settings.endpoint = url;
    settings.bucket = QStringLiteral("pictures");
    settings.user = m_account.access;
    settings.password = m_account.secret;
    const FtpUpload::Result result =
        FtpUpload::run(settings, noiseJpeg(m_dir.filePath(QStringLiteral("Capture1.jpg")), 160, 120, 6));
    QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Failed));
    QVERIFY2(result.error.startsWith(QLatin1String("Adresse invalide")), qPrintable(result.error));
    // A password typed into the address is no part of the message.
    QVERIFY2(!result.error.contains(QLatin1String("Sesame-42")), qPrintable(result.error));
}

PIXAMOOR_TEST_MAIN(TestS3)
#include "tst_s3.moc"
