// The upload worker against a real FTP server (pyftpdlib on 127.0.0.1): what reaches the
// server, what the history and the status get, and how hand-offs are ordered.
#include "FtpTestServer.h"

#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "net/FtpUploader.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
QStringList g_messages; // everything the process logged through Qt
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

const QString kWrongPassword = QStringLiteral("Mauvais-m0t-de-passe");
} // namespace

class TestFtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void upload_data();
    void upload();
    void failureIsRecordedOnce_data();
    void failureIsRecordedOnce();
    void handOffsKeepTheirOrder();
    void nothingWithoutHostOrUser_data();
    void nothingWithoutHostOrUser();
    void silentServerTimesOut();
    void destroyingCancelsTheRun();
    void testUploadUsesItsOwnSettings();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // A real JPEG of noise, so that it does not shrink to nothing; `seed` makes files differ.
    QString makeJpeg(const QString& path, int width, int height, quint32 seed);
    QString freshFolder(const QString& name);
    FtpSettings settingsFor(const FtpTestServer& server, const QString& path, bool passive = true) const;
    QStringList historyMessages() const;
    static QByteArray bytes(const QString& path);
    static QStringList stores(const QStringList& serverLog);

    QTemporaryDir m_dir;
    FtpTestServer::Options m_account;
};

void TestFtp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_previousHandler = qInstallMessageHandler(keepMessage);
    qRegisterMetaType<FtpUpload::Result>();
    // Relative local names are looked for in the program folder.
    QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
    qputenv("PIXAMOOR_HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
    ProgramFolder::reset();
    // A proxy nobody answers: every upload here must go straight to the server.
    qputenv("ftp_proxy", "http://127.0.0.1:9");
    qputenv("all_proxy", "http://127.0.0.1:9");
    m_history.setFilePath(m_dir.filePath(QStringLiteral("pixamoor.log")));
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestFtp::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
    for (const QString& line : std::as_const(g_messages)) {
        QVERIFY2(!line.contains(m_account.password), qPrintable(line));
        QVERIFY2(!line.contains(kWrongPassword), qPrintable(line));
    }
    const QString history = bytes(m_history.filePath());
    QVERIFY(!history.contains(m_account.password));
    QVERIFY(!history.contains(kWrongPassword));
}

QString TestFtp::makeJpeg(const QString& path, int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    SaveJpeg(image, path, 90);
    return path;
}

QString TestFtp::freshFolder(const QString& name)
{
    const QString path = m_dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

FtpSettings TestFtp::settingsFor(const FtpTestServer& server, const QString& path, bool passive) const
{
    FtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.user = m_account.user;
    s.password = m_account.password;
    s.path = path;
    s.passive = passive;
    s.connectTimeoutMs = 5000;
    s.readTimeoutS = 10;
    return s;
}

QStringList TestFtp::historyMessages() const
{
    QStringList messages;
    for (const QString& line : m_history.lines())
        messages << HistoryLog::splitLine(line).value(1);
    return messages;
}

QByteArray TestFtp::bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestFtp::stores(const QStringList& serverLog)
{
    QStringList result;
    for (const QString& line : serverLog)
        if (line.startsWith(QLatin1String("STOR ")))
            result << line.mid(5);
    return result;
}

void TestFtp::upload_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localName"); // relative: in the program folder
    QTest::addColumn<QString>("remoteName");
    QTest::addColumn<bool>("replaces");
    QTest::addColumn<bool>("emptyPassword"); // an account without a password logs in all the same

    QTest::newRow("passive") << true << "capture.jpg"
                             << "Capture1.jpg"
                             << "capture.jpg" << false << false;
    QTest::newRow("active") << false << "capture.jpg"
                            << "Capture1.jpg"
                            << "capture.jpg" << false << false;
    QTest::newRow("sub-folder") << true << "webcam/live/now.jpg"
                                << "Capture1.jpg"
                                << "webcam/live/now.jpg" << false << false;
    QTest::newRow("blanks and percent") << false << "mes images/100% cam.jpg"
                                        << "Capture1.jpg"
                                        << "mes images/100% cam.jpg" << false << false;
    QTest::newRow("replaces a longer file") << false << "capture.jpg"
                                            << "Capture1.jpg"
                                            << "capture.jpg" << true << false;
    QTest::newRow("empty path: local name") << true << ""
                                            << "Capture2.jpg"
                                            << "Capture2.jpg" << false << false;
    QTest::newRow("offline picture in program folder") << true << "capture.jpg"
                                                       << "@offline.jpg"
                                                       << "capture.jpg" << false << false;
    QTest::newRow("empty password") << true << "capture.jpg"
                                    << "Capture1.jpg"
                                    << "capture.jpg" << false << true;
}

void TestFtp::upload()
{
    QFETCH(bool, passive);
    QFETCH(QString, path);
    QFETCH(QString, localName);
    QFETCH(QString, remoteName);
    QFETCH(bool, replaces);
    QFETCH(bool, emptyPassword);

    const QString root = freshFolder(QStringLiteral("root"));
    const QString remote = root + u'/' + remoteName;
    QDir().mkpath(QFileInfo(remote).path());
    if (replaces) {
        QFile old(remote);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(400000, 'x'));
    }
    QString handedOver;
    QString local;
    if (localName.startsWith(u'@')) {
        handedOver = localName.mid(1);
        QVERIFY(!QFileInfo::exists(handedOver));
        local = makeJpeg(ProgramFolder::path() + handedOver, 320, 240, 7);
    } else {
        local = makeJpeg(freshFolder(QStringLiteral("captures")) + u'/' + localName, 320, 240, 7);
        handedOver = local;
    }

    FtpTestServer::Options account = m_account;
    if (emptyPassword)
        account.password.clear();
    FtpTestServer server;
    QVERIFY(
        server.start(root, m_dir.filePath(QStringLiteral("server.log")) + QTest::currentDataTag(), account));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings = settingsFor(server, path, passive);
    settings.password = account.password;
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages().size();

    const quint64 ticket = uploader.SendFTP(handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toULongLong(), ticket);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(historyMessages().size(), historyBefore);

    QCOMPARE(bytes(remote), bytes(local));
    QVERIFY(!JpegCodec::decodeFile(remote).isNull());

    // FTPStatus: the message, one blank and the long time.
    const QString status = succeeded.at(0).at(0).toString();
    const QString prefix = Msg(QStringLiteral("FTPUpdt")) + u' ';
    QCOMPARE(prefix, QStringLiteral("Mise à jour FTP à "));
    QVERIFY2(status.startsWith(prefix), qPrintable(status));
    QVERIFY2(QLocale::system().toTime(status.mid(prefix.size()), RegionalFormat::longTimeFormat()).isValid(),
             qPrintable(status));

    QTRY_VERIFY(server.log().contains(QLatin1String("DISCONNECT")));
    const QStringList log = server.log();
    QCOMPARE(stores(log), QStringList{remoteName});
    QVERIFY(log.contains(QLatin1String("TYPE I")));
    QVERIFY(log.contains(QLatin1String("QUIT")));
    const bool sawPassive = log.contains(QLatin1String("EPSV")) || log.contains(QLatin1String("PASV"));
    const bool sawActive = !log.filter(QRegularExpression(QStringLiteral("^(EPRT|PORT) "))).isEmpty();
    QCOMPARE(sawPassive, passive);
    QCOMPARE(sawActive, !passive);
    QVERIFY(log.filter(QRegularExpression(QStringLiteral("^CWD"))).isEmpty());
}

enum class Fault { WrongPassword, ServerDown, DataConnectionClosed, TransferRefused, MissingFile };

void TestFtp::failureIsRecordedOnce_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("passive");
    QTest::newRow("wrong password") << int(Fault::WrongPassword) << true;
    QTest::newRow("server down") << int(Fault::ServerDown) << false;
    QTest::newRow("data connection closed, passive") << int(Fault::DataConnectionClosed) << true;
    QTest::newRow("data connection closed, active") << int(Fault::DataConnectionClosed) << false;
    QTest::newRow("transfer refused, active") << int(Fault::TransferRefused) << false;
    QTest::newRow("missing local file") << int(Fault::MissingFile) << true;
}

void TestFtp::failureIsRecordedOnce()
{
    QFETCH(int, fault);
    QFETCH(bool, passive);
    const auto kind = Fault(fault);

    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    // Big enough to be still on its way when the server breaks the data connection.
    const QString local = makeJpeg(captures + QStringLiteral("/Capture1.jpg"), 1600, 1200, 11);
    FtpTestServer::Options options = m_account;
    if (kind == Fault::DataConnectionClosed)
        options.abortAfter = 65536;

    auto server = std::make_unique<FtpTestServer>();
    FtpSettings settings;
    QString expected;
    QString handedOver = local;
    if (kind == Fault::ServerDown) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        settings = settingsFor(*server, QStringLiteral("capture.jpg"), passive);
        settings.port = closed.serverPort();
        expected = QString::number(settings.port);
    } else {
        QVERIFY(server->start(root, m_dir.filePath(QStringLiteral("fault.log")) + QTest::currentDataTag(),
                              options));
        settings = settingsFor(*server, QStringLiteral("capture.jpg"), passive);
    }
    if (kind == Fault::WrongPassword) {
        settings.password = kWrongPassword;
        expected = QStringLiteral("530");
    }
    if (kind == Fault::TransferRefused) {
        settings.path = QStringLiteral("missing-folder/capture.jpg");
        expected = QStringLiteral("550");
    }
    if (kind == Fault::MissingFile) {
        handedOver = captures + QStringLiteral("/Capture3.jpg");
        expected = QStringLiteral("Impossible de lire le fichier ") + handedOver;
    }

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages().size();

    uploader.SendFTP(handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(succeeded.count(), 0); // FTPStatus keeps its value
    QCOMPARE(failed.count(), 1);
    const QStringList history = historyMessages();
    QCOMPARE(history.size(), historyBefore + 1);
    const QString entry = history.last();
    QCOMPARE(failed.at(0).at(0).toString(), entry);
    const QString prefix = QStringLiteral("Erreur FTP : ");
    QVERIFY2(entry.startsWith(prefix) && entry.size() > prefix.size(), qPrintable(entry));
    QVERIFY2(entry.contains(expected), qPrintable(entry));
    QVERIFY(!entry.contains(u'\n') && !entry.contains(u'\r'));
    QVERIFY(!entry.contains(QLatin1String("inet_ntop")));
    QVERIFY(!entry.contains(m_account.password) && !entry.contains(kWrongPassword));
    if (kind == Fault::DataConnectionClosed)
        QVERIFY(server->log().contains(QLatin1String("ABORT DATA")));
    // The session is closed in any case, with QUIT while the control connection is still usable.
    if (kind != Fault::ServerDown && kind != Fault::MissingFile)
        QTRY_VERIFY(server->log().contains(QLatin1String("DISCONNECT")));
    if (kind == Fault::TransferRefused)
        QVERIFY(server->log().contains(QLatin1String("QUIT")));
    if (kind == Fault::MissingFile)
        QVERIFY(server->log().isEmpty());

    // The next upload, with the fault gone, works and records nothing.
    if (kind == Fault::ServerDown) {
        QVERIFY(server->start(root, m_dir.filePath(QStringLiteral("fault.log")) + QTest::currentDataTag()));
        settings.port = server->port();
    }
    settings.password = m_account.password;
    settings.path = QStringLiteral("capture.jpg");
    uploader.setSettings(settings);
    uploader.SendFTP(local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(historyMessages().size(), historyBefore + 1);
    QCOMPARE(bytes(root + QStringLiteral("/capture.jpg")), bytes(local));
}

void TestFtp::handOffsKeepTheirOrder()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    // The server reads 16 KB at once and then pauses two seconds: the first upload is still
    // running when the later hand-offs come, which are too small to pause.
    FtpTestServer::Options options = m_account;
    options.rate = 16384;
    const QStringList files{makeJpeg(captures + QStringLiteral("/first.jpg"), 240, 180, 1),
                            makeJpeg(captures + QStringLiteral("/second.jpg"), 100, 75, 2),
                            makeJpeg(captures + QStringLiteral("/offline.jpg"), 100, 75, 3)};
    QVERIFY(QFileInfo(files.at(0)).size() > 2 * options.rate);
    QVERIFY(QFileInfo(files.at(1)).size() < options.rate);
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("order.log")), options));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settingsFor(server, QString(), false));
    QStringList events;
    connect(&uploader, &FtpUploader::uploadStarted, &uploader,
            [&events](quint64 t) { events << QStringLiteral("start %1").arg(t); });
    connect(&uploader, &FtpUploader::runFinished, &uploader,
            [&events](quint64 t) { events << QStringLiteral("end %1").arg(t); });
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);

    const quint64 first = uploader.SendFTP(files.at(0));
    QVERIFY(events.isEmpty()); // taken by the worker, told through the event loop
    QTRY_VERIFY(events.contains(QStringLiteral("start %1").arg(first)));
    QVERIFY(uploader.isBusy());
    const quint64 second = uploader.SendFTP(files.at(1));
    const quint64 third = uploader.SendFTP(files.at(2));
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 3, 30000);
    QTRY_VERIFY(!uploader.isBusy());

    QCOMPARE(events,
             (QStringList{QStringLiteral("start %1").arg(first), QStringLiteral("end %1").arg(first),
                          QStringLiteral("start %1").arg(second), QStringLiteral("end %1").arg(second),
                          QStringLiteral("start %1").arg(third), QStringLiteral("end %1").arg(third)}));
    QTRY_COMPARE(server.log().count(QLatin1String("DISCONNECT")), 3);
    const QStringList log = server.log();
    QCOMPARE(stores(log), (QStringList{"first.jpg", "second.jpg", "offline.jpg"}));
    // The server never had two sessions at once.
    const QStringList sessions = log.filter(QRegularExpression(QStringLiteral("^(CONNECT|DISCONNECT)$")));
    QCOMPARE(sessions,
             (QStringList{"CONNECT", "DISCONNECT", "CONNECT", "DISCONNECT", "CONNECT", "DISCONNECT"}));
    for (const QString& file : files)
        QCOMPARE(bytes(root + u'/' + QFileInfo(file).fileName()), bytes(file));
}

void TestFtp::nothingWithoutHostOrUser_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::newRow("empty host") << ""
                                << "camera";
    QTest::newRow("empty user") << "127.0.0.1"
                                << "";
}

void TestFtp::nothingWithoutHostOrUser()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&listener, &QTcpServer::newConnection);
    const QString local =
        makeJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = host;
    settings.port = listener.serverPort();
    settings.user = user;
    settings.password = m_account.password;
    settings.readTimeoutS = 1;
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages().size();

    uploader.SendFTP(local);
    QTRY_COMPARE(finished.count(), 1);
    QTest::qWait(100);
    QCOMPARE(connections.count(), 0);
    QCOMPARE(succeeded.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(historyMessages().size(), historyBefore);
}

void TestFtp::silentServerTimesOut()
{
    // Accepts connections and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&silent, &QTcpServer::newConnection);
    const QString local =
        makeJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = silent.serverPort();
    settings.user = m_account.user;
    settings.password = m_account.password;
    settings.connectTimeoutMs = 5000;
    settings.readTimeoutS = 1;
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages().size();

    int ticks = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, &beat, [&ticks] { ++ticks; });
    beat.start(20);
    uploader.SendFTP(local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(connections.count(), 1);
    // The event loop went on while the worker waited for the greeting.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(historyMessages().size(), historyBefore + 1);
    QVERIFY2(historyMessages().last().startsWith(QLatin1String("Erreur FTP : ")),
             qPrintable(historyMessages().last()));
    QVERIFY2(historyMessages().last().contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
                 historyMessages().last().contains(QLatin1String("timed out"), Qt::CaseInsensitive),
             qPrintable(historyMessages().last()));
}

void TestFtp::destroyingCancelsTheRun()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&silent, &QTcpServer::newConnection);
    const QString local =
        makeJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);
    auto uploader = std::make_unique<FtpUploader>();
    uploader->setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = silent.serverPort();
    settings.user = m_account.user;
    settings.password = m_account.password;
    uploader->setSettings(settings); // the full 60-second wait
    const int historyBefore = historyMessages().size();
    uploader->SendFTP(local);
    uploader->SendFTP(local);
    QTRY_COMPARE(connections.count(), 1);

    // Closing the program does not wait out the server, and records nothing.
    QElapsedTimer clock;
    clock.start();
    uploader.reset();
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(historyMessages().size(), historyBefore);
    QCOMPARE(connections.count(), 1);
}

void TestFtp::testUploadUsesItsOwnSettings()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        makeJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture2.jpg"), 320, 240, 5);
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("test.log"))));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings stored = settingsFor(server, QStringLiteral("capture.jpg"));
    stored.password = kWrongPassword;
    uploader.setSettings(stored);
    QSignalSpy tests(&uploader, &FtpUploader::testFinished);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    const int historyBefore = historyMessages().size();

    // The values typed in the dialog, not the stored ones.
    const quint64 good = uploader.testUpload(settingsFor(server, QStringLiteral("test.jpg")), local);
    FtpSettings typed = settingsFor(server, QStringLiteral("test.jpg"));
    typed.password = kWrongPassword;
    const quint64 bad = uploader.testUpload(typed, local);
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 2, 30000);

    QCOMPARE(tests.at(0).at(0).toULongLong(), good);
    const auto goodResult = tests.at(0).at(1).value<FtpUpload::Result>();
    QCOMPARE(int(goodResult.outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(bytes(root + QStringLiteral("/test.jpg")), bytes(local));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/capture.jpg")));

    QCOMPARE(tests.at(1).at(0).toULongLong(), bad);
    const auto badResult = tests.at(1).at(1).value<FtpUpload::Result>();
    QCOMPARE(int(badResult.outcome), int(FtpUpload::Result::Outcome::Failed));
    QVERIFY2(badResult.error.contains(QLatin1String("530")), qPrintable(badResult.error));

    // A test changes neither the status nor the history.
    QCOMPARE(succeeded.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(historyMessages().size(), historyBefore);
}

QTEST_GUILESS_MAIN(TestFtp)
#include "tst_ftp.moc"
