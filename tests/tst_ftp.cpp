// The upload worker against real servers on 127.0.0.1 (pyftpdlib for FTP and FTPS, asyncssh for
// SFTP): what reaches the server, what the history and the status get, which picture waits while
// an upload runs, and that capture goes on while a server stalls.
#include "FreePort.h"
#include "FtpTestServer.h"
#include "PublisherParts.h"
#include "SftpTestServer.h"
#include "TestMain.h"
#include "UploadTestKit.h"
#include "VsftpdTestServer.h"

#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/NameCodes.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "model/Settings.h"
#include "net/FtpUploader.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// The program folder at `folder` for one test; `suite`'s comes back when the guard goes, however
// the test ends.
[[nodiscard]] auto programFolderAt(const QString& folder, const QString& suite)
{
    qputenv("PIXAMOOR_HOME", folder.toUtf8());
    ProgramFolder::reset();
    // The lambda keeps its own copy of suite. The caller must hold the returned guard in a named
    // variable, as [[nodiscard]] urges: a discarded temporary would put the suite's folder back at
    // once.
    return qScopeGuard([suite] {
        qputenv("PIXAMOOR_HOME", suite.toUtf8());
        ProgramFolder::reset();
    });
}

// One row for each protocol of the FTP family.
void addProtocolRows()
{
    // A single column, whose value repeats the row's tag; cycleReachesEveryProtocol and
    // largeFileIsStreamed use these rows.
    QTest::addColumn<QString>("protocol");
    for (const char* protocol : {"FTP", "FTPS", "SFTP"})
        QTest::newRow(protocol) << QString::fromLatin1(protocol);
}
// Filled by keepMessage from initTestCase on; cleanupTestCase scans it for passwords.
QStringList g_messages; // everything the process logged through Qt
// The handler in place before initTestCase, restored by cleanupTestCase and called on by
// keepMessage so that output still shows.
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Records every message, whatever its type, before passing it on.
    g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The password given to make logins fail. cleanupTestCase checks that it appears neither in any
// logged message nor in the history file.
const QString kWrongPassword = QStringLiteral("Mauvais-m0t-de-passe");

// A field of /proc/self/status in KB (VmRSS, VmHWM); -1 when missing.
qint64 statusKb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon is matched too, so a field name never matches a longer one that starts with it.
    // For "VmHWM:    51234 kB", the text after the colon is trimmed to "51234 kB", split on the
    // blank, and gives 51234.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak resident size (VmHWM) back to the present one.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // True only if the file opened, the single byte went out and the flush succeeded. Where /proc
    // cannot be written, largeFileIsStreamed skips.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

// A TCP relay between the client and a server, keeping what the client sent: what an eavesdropper
// on the control connection would read.
class Eavesdropper : public QObject
{
public:
    explicit Eavesdropper(int serverPort) : m_serverPort(serverPort)
    {
        // Each accepted client gets its own connection to the real server on localhost, and bytes
        // are passed both ways as they arrive.
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            // The loop drains every pending connection, since one signal can stand for several.
            while (QTcpSocket* client = m_listener.nextPendingConnection()) {
                // The server-side socket is a child of the client socket, so it goes when the
                // client socket is deleted.
                auto* server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, quint16(m_serverPort));
                // Only bytes going client to server are added to m_heard, so heard() is what the
                // client sent: commands, login and data.
                connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                    const QByteArray bytes = client->readAll();
                    m_heard += bytes;
                    server->write(bytes);
                });
                connect(server, &QTcpSocket::readyRead, client,
                        [client, server] { client->write(server->readAll()); });
                // Either side's disconnection closes the other, so a session ending on one side
                // ends on both.
                connect(server, &QTcpSocket::disconnected, client,
                        [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, server,
                        [server] { server->disconnectFromHost(); });
            }
        });
        // Listening on port 0 picks a free port, which port() reports for the client's settings.
        m_listener.listen(QHostAddress::LocalHost);
    }
    int port() const { return m_listener.serverPort(); }
    const QByteArray& heard() const { return m_heard; }

private:
    QTcpServer m_listener;
    int m_serverPort;
    // Everything the client sent, over all its connections, in arrival order.
    QByteArray m_heard;
};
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
    void onlyTheNewestWaits();
    void archiveBacklogIsBounded();
    void repeatedFailuresAreCounted();
    void refusalInTheServersWords();
    void safeReplaceFallsBackOnce_data();
    void safeReplaceFallsBackOnce();
    void archiveCopy_data();
    void archiveCopy();
    void archiveNames_data();
    void archiveNames();
    void ftpsResumesTheControlSession();
    void ftps_data();
    void ftps();
    void ftpsKeepsThePasswordOffTheWire();
    void sftp_data();
    void sftp();
    void sftpHostKeyChanged();
    void captureGoesOnWhileTheServerStalls();
    void cycleReachesEveryProtocol_data();
    void cycleReachesEveryProtocol();
    void nothingWithoutHostOrUser_data();
    void nothingWithoutHostOrUser();
    void silentServerTimesOut();
    void stalledStoreIsOneFailure_data();
    void stalledStoreIsOneFailure();
    void stalledSftpWriteIsOneFailure();
    void silenceBoundIsThirtySeconds();
    void destroyingCancelsTheRun();
    void testUploadUsesItsOwnSettings();
    void largeFileIsStreamed_data();
    void largeFileIsStreamed();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // A real JPEG of noise, so that it does not shrink to nothing; `seed` makes files differ.
    QString freshFolder(const QString& name);
    FtpSettings settingsFor(const PythonTestServer& server, const QString& path, bool passive = true) const;
    FtpSettings settingsFor(const SftpTestServer& server, const QString& path) const;
    // Reads a whole file. A missing or unreadable file gives an empty array.
    static QByteArray bytes(const QString& path);
    // Keeps the file names of the STOR commands in a server log.
    static QStringList stores(const QStringList& serverLog);
    // The user's own key pair in the test home's ~/.ssh, made once.
    QString userKey();
    // Runs one hand-off and waits for its end.
    void sendAndWait(FtpUploader& uploader, const QString& file);

    // The suite's scratch folder: history, server logs, certificates, keys, captures and remote
    // roots all live under it.
    QTemporaryDir m_dir;
    // The default account options. Every FTP server here starts with them, and settingsFor copies
    // their user and password.
    FtpTestServer::Options m_account;
};

void TestFtp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The previous handler is kept so that keepMessage can pass messages on and cleanupTestCase
    // can put it back.
    g_previousHandler = qInstallMessageHandler(keepMessage);
    // FtpUpload::Result travels in signals. Registering it lets QSignalSpy record it, and tests
    // read it back with value<FtpUpload::Result>().
    qRegisterMetaType<FtpUpload::Result>();
    // Relative local names are looked for in the program folder.
    uploadTestHome(m_dir.path());
    m_history.setFilePath(m_dir.filePath(QStringLiteral("pixamoor.log")));
    // Expected texts below are in French, such as "Erreur FTP : ". repeatedFailuresAreCounted
    // switches to US briefly and back.
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestFtp::cleanupTestCase()
{
    // The handler is restored before the scan, so failures reported here are not themselves
    // recorded.
    qInstallMessageHandler(g_previousHandler);
    // Neither the suite's password nor the wrong one may appear in any message logged during the
    // whole suite.
    for (const QString& line : std::as_const(g_messages)) {
        QVERIFY2(!line.contains(m_account.password), qPrintable(line));
        QVERIFY2(!line.contains(kWrongPassword), qPrintable(line));
    }
    // The history file is checked the same way, as it holds every failure entry the tests
    // produced.
    const QString history = bytes(m_history.filePath());
    QVERIFY(!history.contains(m_account.password));
    QVERIFY(!history.contains(kWrongPassword));
}

QString TestFtp::userKey()
{
    const QString key = m_dir.filePath(QStringLiteral("user/.ssh/id_ed25519"));
    // Made once: later calls, and later rows of sftp, reuse the existing key.
    if (!QFileInfo::exists(key)) {
        QDir().mkpath(QFileInfo(key).path());
        QProcess keygen;
        // Quiet, ed25519, with an empty passphrase. ssh-keygen also writes key + ".pub", which
        // sftp hands to the server as the authorized key.
        keygen.start(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key});
        // A key that could not be made within 20 s, or whose tool could not start or failed, gives
        // an empty string; sftp checks for it.
        if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0)
            return {};
    }
    return key;
}

void TestFtp::sendAndWait(FtpUploader& uploader, const QString& file)
{
    // The spy is made before the hand-off, so a run that ends quickly is not missed.
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    uploader.SendFTP(file);
    // A failing QVERIFY leaves only this helper. The stalled tests therefore check
    // QTest::currentTestFailed after each call.
    QVERIFY(finished.wait(30000));
}

QString TestFtp::freshFolder(const QString& name)
{
    // Removing what an earlier test or row left means each use starts with an empty folder. The
    // absolute path is returned.
    const QString path = m_dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

FtpSettings TestFtp::settingsFor(const PythonTestServer& server, const QString& path, bool passive) const
{
    FtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.user = m_account.user;
    s.password = m_account.password;
    s.path = path;
    s.passive = passive;
    // 5 s to connect and 10 s of silence, so a failing run ends well within the 20 to 30 s waits
    // of the tests.
    s.connectTimeoutMs = 5000;
    s.readTimeoutS = 10;
    return s;
}

// The account on an SFTP server; its host key is not trusted here.
FtpSettings TestFtp::settingsFor(const SftpTestServer& server, const QString& path) const
{
    // The cast selects the other overload: with an SftpTestServer argument, this overload is the
    // better match and would call itself.
    FtpSettings s = settingsFor(static_cast<const PythonTestServer&>(server), path);
    // User and password still come from m_account. sftp replaces the password with the SFTP
    // server's own.
    s.protocol = FtpProtocol::Sftp;
    return s;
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
    QTest::addColumn<bool>("safe");
    QTest::addColumn<bool>("emptyPassword"); // an account without a password logs in all the same

    // Columns in order: passive, remote path, local name, expected remote name, an older file
    // present, safe replace, empty password.
    QTest::newRow("passive") << true << "capture.jpg"
                             << "Capture1.jpg"
                             << "capture.jpg" << false << true << false;
    QTest::newRow("active") << false << "capture.jpg"
                            << "Capture1.jpg"
                            << "capture.jpg" << false << true << false;
    QTest::newRow("sub-folder") << true << "webcam/live/now.jpg"
                                << "Capture1.jpg"
                                << "webcam/live/now.jpg" << false << true << false;
    QTest::newRow("blanks and percent") << false << "mes images/100% cam.jpg"
                                        << "Capture1.jpg"
                                        << "mes images/100% cam.jpg" << false << true << false;
    QTest::newRow("replaces a longer file") << false << "capture.jpg"
                                            << "Capture1.jpg"
                                            << "capture.jpg" << true << true << false;
    // An empty remote path stores the file under its local name.
    QTest::newRow("empty path: local name") << true << ""
                                            << "Capture2.jpg"
                                            << "Capture2.jpg" << false << true << false;
    // The '@' marks a file made in the program folder and handed over by its bare name.
    QTest::newRow("offline picture in program folder") << true << "capture.jpg"
                                                       << "@offline.jpg"
                                                       << "capture.jpg" << false << true << false;
    // With safe replace off, the picture is stored straight under its name, with no temporary file
    // and no rename.
    QTest::newRow("direct, replaces a longer file") << true << "capture.jpg"
                                                    << "Capture1.jpg"
                                                    << "capture.jpg" << true << false << false;
    QTest::newRow("empty password") << true << "capture.jpg"
                                    << "Capture1.jpg"
                                    << "capture.jpg" << false << true << true;
}

void TestFtp::upload()
{
    QFETCH(bool, passive);
    QFETCH(QString, path);
    QFETCH(QString, localName);
    QFETCH(QString, remoteName);
    QFETCH(bool, replaces);
    QFETCH(bool, safe);
    QFETCH(bool, emptyPassword);

    const QString root = freshFolder(QStringLiteral("root"));
    const QString remote = root + u'/' + remoteName;
    // The test makes the remote folders. The uploader is checked below not to change folder with
    // CWD.
    QDir().mkpath(QFileInfo(remote).path());
    if (replaces) {
        QFile old(remote);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 400000 bytes, more than the 320x240 picture, so a match afterwards shows the older and
        // longer content was fully replaced.
        old.write(QByteArray(400000, 'x'));
    }
    QString handedOver;
    QString local;
    if (localName.startsWith(u'@')) {
        // The bare name without '@', such as "offline.jpg", is what the uploader gets.
        handedOver = localName.mid(1);
        // The relative name must not exist from the test's working folder, so only a lookup in the
        // program folder can find the file.
        QVERIFY(!QFileInfo::exists(handedOver));
        local = noiseJpeg(ProgramFolder::path() + handedOver, 320, 240, 7);
    } else {
        local = noiseJpeg(freshFolder(QStringLiteral("captures")) + u'/' + localName, 320, 240, 7);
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
    settings.safeReplace = safe;
    settings.password = account.password;
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    // Success must add nothing to the history: only failures and recoveries are recorded.
    const int historyBefore = historyMessages(m_history).size();

    const quint64 ticket = uploader.SendFTP(handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // runFinished carries the ticket SendFTP returned, which ties the end to this hand-off.
    QCOMPARE(finished.at(0).at(0).toULongLong(), ticket);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(historyMessages(m_history).size(), historyBefore);

    QCOMPARE(bytes(remote), bytes(local));
    // Equal bytes and a decodable JPEG: the transfer was binary and complete.
    QVERIFY(!JpegCodec::decodeFile(remote).isNull());

    // FTPStatus: the message, one blank and the long time.
    const QString status = succeeded.at(0).at(0).toString();
    const QString prefix = Msg(QStringLiteral("FTPUpdt")) + u' ';
    // The French table gives the prefix; the test relies on initTestCase having loaded FR.
    QCOMPARE(prefix, QStringLiteral("Mise à jour FTP à "));
    QVERIFY2(status.startsWith(prefix), qPrintable(status));
    // What follows the prefix must parse as a time in the long time format of the system locale.
    QVERIFY2(QLocale::system().toTime(status.mid(prefix.size()), RegionalFormat::longTimeFormat()).isValid(),
             qPrintable(status));

    // The server is given time to log the session's end, so the log read next is complete.
    QTRY_VERIFY(server.log().contains(QLatin1String("DISCONNECT")));
    const QStringList log = server.log();
    if (safe) {
        // Under a temporary name in the same folder, then renamed over the picture.
        const QString temporary = remoteName + QStringLiteral(".part");
        // Exactly one STOR, of the temporary name, e.g. "webcam/live/now.jpg.part" for the
        // sub-folder row.
        QCOMPARE(stores(log), QStringList{temporary});
        const qsizetype received = log.indexOf(QStringLiteral("RECEIVED ") + temporary);
        const qsizetype from = log.indexOf(QStringLiteral("RNFR ") + temporary);
        const qsizetype to = log.indexOf(QStringLiteral("RNTO ") + remoteName);
        // Order: the temporary file is received whole, then RNFR names it, and RNTO with the real
        // name comes on the very next line.
        QVERIFY2(received >= 0 && from > received && to == from + 1, qPrintable(log.join(u'|')));
        // The rename leaves no temporary file behind.
        QVERIFY(!QFileInfo::exists(root + u'/' + temporary));
    } else {
        QCOMPARE(stores(log), QStringList{remoteName});
        // A direct store must not rename at all.
        QVERIFY(log.filter(QStringLiteral("RNFR")).isEmpty());
    }
    QVERIFY(log.contains(QLatin1String("TYPE I")));
    QVERIFY(log.contains(QLatin1String("QUIT")));
    const bool sawPassive = log.contains(QLatin1String("EPSV")) || log.contains(QLatin1String("PASV"));
    // Active mode shows as EPRT or PORT, passive mode as EPSV or PASV, and exactly one of the two
    // must appear.
    const bool sawActive = !log.filter(QRegularExpression(QStringLiteral("^(EPRT|PORT) "))).isEmpty();
    QCOMPARE(sawPassive, passive);
    QCOMPARE(sawActive, !passive);
    // The path goes whole into the commands, so no CWD appears in any row, sub-folder rows
    // included.
    QVERIFY(log.filter(QRegularExpression(QStringLiteral("^CWD"))).isEmpty());
}

// Kept in the data table as int and cast back in failureIsRecordedOnce.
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
    QString expected;

    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    // Big enough to be still on its way when the server breaks the data connection.
    const QString local = noiseJpeg(captures + QStringLiteral("/Capture1.jpg"), 1600, 1200, 11);
    FtpTestServer::Options options = m_account;
    if (kind == Fault::DataConnectionClosed) {
        // abortAfter is set only for this fault. The run must then end with the server's 426 or a
        // failed send, and the server must log ABORT DATA.
        options.abortAfter = 65536;
        expected = QStringLiteral("426 Connection closed; transfer aborted.");
    }

    // Held by pointer: for ServerDown the server starts only later, when the fault is gone.
    auto server = std::make_unique<FtpTestServer>();
    FtpSettings settings;
    QString handedOver = local;
    if (kind == Fault::ServerDown) {
        // closed reserves a free port and is destroyed at the end of this block, so nothing
        // listens there when the upload runs. The port number is what the entry must contain.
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
        expected = QStringLiteral("530 Authentication failed.");
    }
    if (kind == Fault::TransferRefused) {
        settings.path = QStringLiteral("missing-folder/capture.jpg");
        expected = QStringLiteral("550 No such file or directory.");
    }
    if (kind == Fault::MissingFile) {
        // Capture3.jpg is never written, so the file cannot be read. The expected text is the
        // French message followed by the path handed over.
        handedOver = captures + QStringLiteral("/Capture3.jpg");
        expected = QStringLiteral("Impossible de lire le fichier ") + handedOver;
    }

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages(m_history).size();

    uploader.SendFTP(handedOver);
    // 30 s allows for the server-down and broken-transfer cases to end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(succeeded.count(), 0); // FTPStatus keeps its value
    QCOMPARE(failed.count(), 1);
    const QStringList history = historyMessages(m_history);
    QCOMPARE(history.size(), historyBefore + 1);
    const QString entry = history.last();
    QCOMPARE(failed.at(0).at(0).toString(), entry);
    const QString prefix = QStringLiteral("Erreur FTP : ");
    // The entry must hold more than the prefix: a reason follows.
    QVERIFY2(entry.startsWith(prefix) && entry.size() > prefix.size(), qPrintable(entry));
    // A broken data connection is told by the server's 426 when libcurl reads it, else by the
    // write that failed: which comes first is a race.
    if (kind == Fault::DataConnectionClosed)
        QVERIFY2(entry.contains(expected) || entry.contains(QLatin1String("Send failure")) ||
                     entry.contains(QLatin1String("Failed sending data")),
                 qPrintable(entry));
    else
        QVERIFY2(entry.contains(expected), qPrintable(entry));
    // A single line, with no socket-level detail such as inet_ntop or errno text.
    QVERIFY(!entry.contains(u'\n') && !entry.contains(u'\r'));
    QVERIFY(!entry.contains(QLatin1String("inet_ntop")));
    QVERIFY2(!entry.contains(QLatin1String("errno")), qPrintable(entry));
    // The server's own reply, not libcurl's account of it.
    QVERIFY2(!entry.contains(QLatin1String("Access denied")) &&
                 !entry.contains(QLatin1String("upload failed")),
             qPrintable(entry));
    // Neither password may leak into the entry.
    QVERIFY(!entry.contains(m_account.password) && !entry.contains(kWrongPassword));
    if (kind == Fault::DataConnectionClosed)
        QVERIFY(server->log().contains(QLatin1String("ABORT DATA")));
    // The session is closed in any case, with QUIT while the control connection is still usable.
    if (kind != Fault::ServerDown && kind != Fault::MissingFile)
        QTRY_VERIFY(server->log().contains(QLatin1String("DISCONNECT")));
    if (kind == Fault::TransferRefused)
        QVERIFY(server->log().contains(QLatin1String("QUIT")));
    // A local file that cannot be read ends the run before any connection, so the server logged
    // nothing.
    if (kind == Fault::MissingFile)
        QVERIFY(server->log().isEmpty());

    // The next upload, with the fault gone, works and says so once, with the count of failures.
    if (kind == Fault::ServerDown) {
        // The server first starts here, on a port of its own, and the settings follow it.
        QVERIFY(server->start(root, m_dir.filePath(QStringLiteral("fault.log")) + QTest::currentDataTag()));
        settings.port = server->port();
    }
    // The other faults are undone: good password, path to an existing folder.
    settings.password = m_account.password;
    settings.path = QStringLiteral("capture.jpg");
    uploader.setSettings(settings);
    uploader.SendFTP(local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 2);
    // Recovery is one line that counts the failures since the last success: here 1.
    QCOMPARE(historyMessages(m_history).last(),
             QStringLiteral("-- Les envois FTP fonctionnent de nouveau (1 en échec entre-temps) --"));
    QCOMPARE(bytes(root + QStringLiteral("/capture.jpg")), bytes(local));
    // And the next one records nothing.
    uploader.SendFTP(local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
    // A success after a success writes no recovery line.
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 2);
}

void TestFtp::onlyTheNewestWaits()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    // The server reads 16 KB at once and then pauses: the first upload is still running when the
    // later hand-offs come, which are too small to pause.
    FtpTestServer::Options options = m_account;
    // The server reads 16 KB at once and then pauses, so the 240x180 first file, over 32 KB, takes
    // several pauses.
    options.rate = 16384;
    const QStringList files{noiseJpeg(captures + QStringLiteral("/first.jpg"), 240, 180, 1),
                            noiseJpeg(captures + QStringLiteral("/second.jpg"), 100, 75, 2),
                            noiseJpeg(captures + QStringLiteral("/third.jpg"), 100, 75, 3)};
    // Over twice the rate, so the first upload lasts long enough. The second file is under the
    // rate.
    QVERIFY(QFileInfo(files.at(0)).size() > 2 * options.rate);
    QVERIFY(QFileInfo(files.at(1)).size() < options.rate);
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("newest.log")), options));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    // Empty path and active mode: each file goes under its local name, e.g. "first.jpg".
    uploader.setSettings(settingsFor(server, QString(), false));
    QStringList events;
    // Events are recorded in emission order, with their tickets, for the exact sequence compared
    // below.
    connect(&uploader, &FtpUploader::uploadStarted, &uploader,
            [&events](quint64 t) { events << QStringLiteral("start %1").arg(t); });
    connect(&uploader, &FtpUploader::uploadDropped, &uploader,
            [&events](quint64 t) { events << QStringLiteral("drop %1").arg(t); });
    connect(&uploader, &FtpUploader::runFinished, &uploader,
            [&events](quint64 t) { events << QStringLiteral("end %1").arg(t); });
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);

    QElapsedTimer handOff;
    const quint64 first = uploader.SendFTP(files.at(0));
    // The second and third hand-offs are made only once the first upload has started.
    QTRY_VERIFY(events.contains(QStringLiteral("start %1").arg(first)));
    QVERIFY(uploader.isBusy());
    handOff.start();
    const quint64 second = uploader.SendFTP(files.at(1));
    const quint64 third = uploader.SendFTP(files.at(2));
    // Handing over never waits for the running upload.
    QVERIFY2(handOff.elapsed() < 500, qPrintable(QString::number(handOff.elapsed())));
    // Two uploads succeed, the first and the third; the second never runs.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 2, 30000);
    QTRY_VERIFY(!uploader.isBusy());

    // The second is dropped when the third replaces it, while the first is still running. The
    // third starts only after the first ends.
    QCOMPARE(events,
             (QStringList{QStringLiteral("start %1").arg(first), QStringLiteral("drop %1").arg(second),
                          QStringLiteral("end %1").arg(first), QStringLiteral("start %1").arg(third),
                          QStringLiteral("end %1").arg(third)}));
    QTRY_COMPARE(server.log().count(QLatin1String("DISCONNECT")), 2);
    const QStringList log = server.log();
    // Safe replace is on by default: both uploads store a .part name.
    QCOMPARE(stores(log), (QStringList{"first.jpg.part", "third.jpg.part"}));
    // The server never had two sessions at once.
    const QStringList sessions = log.filter(QRegularExpression(QStringLiteral("^(CONNECT|DISCONNECT)$")));
    QCOMPARE(sessions, (QStringList{"CONNECT", "DISCONNECT", "CONNECT", "DISCONNECT"}));
    QCOMPARE(bytes(root + QStringLiteral("/first.jpg")), bytes(files.at(0)));
    QCOMPARE(bytes(root + QStringLiteral("/third.jpg")), bytes(files.at(2)));
    // The dropped picture never reached the server.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/second.jpg")));
}

void TestFtp::archiveBacklogIsBounded()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    FtpTestServer::Options options = m_account;
    // At 16 KB per pause the first upload lasts long enough for the 24 later hand-offs to pile up.
    options.rate = 16384; // the first upload takes seconds
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("backlog.log")), options));
    FtpSettings settings = settingsFor(server, QStringLiteral("capture.jpg"));
    // Every picture also gets an archive copy, whose name comes from the time code %t.
    settings.archivePath = QStringLiteral("archive/%t.jpg");
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy started(&uploader, &FtpUploader::uploadStarted);
    const int historyBefore = historyMessages(m_history).size();

    uploader.SendFTP(noiseJpeg(captures + QStringLiteral("/big.jpg"), 240, 180, 1));
    // The first upload must be running before the others are handed over.
    QVERIFY(started.wait(10000));
    // While it runs, 24 more: the newest waits for the live file, 23 wait for the archive, where
    // there is room for kArchiveBacklog.
    for (int i = 0; i < 24; ++i)
        uploader.SendFTP(noiseJpeg(captures + QStringLiteral("/p%1.jpg").arg(i), 32, 24, 100 + i));
    // Of the 23 waiting for the archive, kArchiveBacklog are kept and the rest dropped. With a
    // backlog of N, 23 - N are dropped.
    const int dropped = 23 - FtpUploader::kArchiveBacklog;
    // Up to 60 s: the slow first upload and the kept backlog run first.
    QTRY_VERIFY_WITH_TIMEOUT(historyMessages(m_history).size() > historyBefore, 60000);
    // Exactly one history line, giving the count of archive pictures dropped.
    QCOMPARE(historyMessages(m_history).mid(historyBefore),
             QStringList{QStringLiteral("FTP : %1 images d'archive abandonnées, les envois sont trop lents")
                             .arg(dropped)});
    // The first, the newest, and the archive's backlog: one STOR each.
    int archived = 0;
    // Counts the archive files the server fully received.
    for (const QString& line : server.log())
        archived += line.startsWith(QLatin1String("RECEIVED archive/")) ? 1 : 0;
    // The first, the newest and the backlog: 2 + kArchiveBacklog.
    QCOMPARE(archived, 2 + FtpUploader::kArchiveBacklog);
}

void TestFtp::repeatedFailuresAreCounted()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("repeat.log"))));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const int downPort = closed.serverPort();
    // Closing frees the port just found, so connections there are refused.
    closed.close(); // nothing listens there now: the server is down

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings = settingsFor(server, QStringLiteral("capture.jpg"));
    settings.port = downPort;
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    const int historyBefore = historyMessages(m_history).size();

    // A server that stays down writes one entry, however many uploads fail.
    for (int i = 0; i < 4; ++i)
        sendAndWait(uploader, local);
    QCOMPARE(failed.count(), 4);
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 1);
    // The single entry names the unreachable port.
    QVERIFY2(historyMessages(m_history).last().contains(QString::number(downPort)),
             qPrintable(historyMessages(m_history).last()));

    // Another failure is another entry; then its repeats are counted too.
    settings.port = server.port();
    // A different failure: the server is reachable but refuses the password.
    settings.password = kWrongPassword;
    uploader.setSettings(settings);
    sendAndWait(uploader, local);
    sendAndWait(uploader, local);
    // The new failure adds one entry; its repeat adds none.
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 2);
    // The French words for the refusal, then the server's reply, with "¶" joining its lines.
    QVERIFY2(historyMessages(m_history).last().startsWith(
                 QStringLiteral("Erreur FTP : Le serveur refuse l'identifiant ou le mot de passe¶ 530")),
             qPrintable(historyMessages(m_history).last()));

    settings.password = m_account.password;
    uploader.setSettings(settings);
    sendAndWait(uploader, local);
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 3);
    QCOMPARE(historyMessages(m_history).last(),
             QStringLiteral("-- Les envois FTP fonctionnent de nouveau (6 en échec entre-temps) --"));
    // The recovery line follows the language loaded: with US, it reads in English.
    LoadLanguageTable(QStringLiteral("US"));
    settings.port = downPort;
    uploader.setSettings(settings);
    sendAndWait(uploader, local);
    settings.port = server.port();
    uploader.setSettings(settings);
    // One failure then one success: "1 failed meanwhile".
    sendAndWait(uploader, local);
    QCOMPARE(historyMessages(m_history).last(),
             QStringLiteral("-- FTP uploads work again (1 failed meanwhile) --"));
    // French again for the tests after this one, which compare French text.
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestFtp::refusalInTheServersWords()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);
    FtpTestServer::Options options = m_account;
    // The server refuses every login with a reply of two lines, both expected below.
    options.refuseLogin = true;
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("refuse.log")), options));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settingsFor(server, QStringLiteral("capture.jpg")));
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    sendAndWait(uploader, local);
    QCOMPARE(failed.count(), 1);
    // Our words for the refusal, then both lines of the reply, on one history line.
    QCOMPARE(historyMessages(m_history).last(),
             QStringLiteral("Erreur FTP : Le serveur refuse l'identifiant ou le mot de passe¶ "
                            "530-This camera account is closed.¶ 530 Ask the webmaster to open it again."));
}

void TestFtp::safeReplaceFallsBackOnce_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::newRow("FTP") << false;
    QTest::newRow("SFTP") << true;
}

void TestFtp::safeReplaceFallsBackOnce()
{
    QFETCH(bool, sftp);
    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    const QString first = noiseJpeg(captures + QStringLiteral("/Capture1.jpg"), 64, 48, 3);
    const QString second = noiseJpeg(captures + QStringLiteral("/Capture2.jpg"), 64, 48, 4);
    FtpTestServer ftpServer;
    SftpTestServer sftpServer;
    FtpSettings settings;
    QString folder = root;
    // Reads the log of whichever server this row started. Both servers live until the test ends.
    std::function<QStringList()> serverLog;
    if (sftp) {
        SftpTestServer::Options options;
        // The server refuses renames, so the safe replace cannot finish its rename.
        options.noRename = true;
        QVERIFY(sftpServer.start(root, m_dir.filePath(QStringLiteral("norename-sftp.log")), options));
        settings = settingsFor(sftpServer, QStringLiteral("capture.jpg"));
        // The host key is trusted first: an unknown key makes SFTP fail before login, as sftp
        // shows.
        FtpUpload::trustHostKey(sftpServer.knownHostsLine());
        // Relative SFTP paths land under home/camera in the server's root, as in sftp_data.
        folder = root + QStringLiteral("/home/camera");
        serverLog = [&sftpServer] { return sftpServer.log(); };
    } else {
        FtpTestServer::Options options = m_account;
        options.noRename = true;
        QVERIFY(ftpServer.start(root, m_dir.filePath(QStringLiteral("norename.log")), options));
        settings = settingsFor(ftpServer, QStringLiteral("capture.jpg"));
        serverLog = [&ftpServer] { return ftpServer.log(); };
    }
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    const int historyBefore = historyMessages(m_history).size();

    // The first upload still succeeds: the picture is stored directly under its name.
    sendAndWait(uploader, first);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(bytes(folder + QStringLiteral("/capture.jpg")), bytes(first));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/capture.jpg.part")));
    // The refusal is written once, as the entry checked below.
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 1);
    const QString entry = historyMessages(m_history).last();
    QVERIFY2(entry.startsWith(
                 QStringLiteral("FTP : le serveur refuse de renommer capture.jpg, l'image est envoyée "
                                "directement : ")),
             qPrintable(entry));
    // libcurl gives SFTP's status, not the server's message.
    QVERIFY2(entry.contains(sftp ? QStringLiteral("Permission denied")
                                 : QStringLiteral("550 Renaming is not allowed here.")),
             qPrintable(entry));

    // Said once: the next upload falls back silently.
    sendAndWait(uploader, second);
    QCOMPARE(succeeded.count(), 2);
    QCOMPARE(bytes(folder + QStringLiteral("/capture.jpg")), bytes(second));
    // Still one entry: the second upload added none.
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 1);
    // The server log shows the rename that was refused.
    QVERIFY(!serverLog().filter(sftp ? QStringLiteral("RENAME") : QStringLiteral("RNFR")).isEmpty());
}

void TestFtp::archiveCopy_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::newRow("FTP") << false;
    QTest::newRow("SFTP") << true;
}

void TestFtp::archiveCopy()
{
    QFETCH(bool, sftp);
    const QString root = freshFolder(QStringLiteral("root"));
    const QString captures = freshFolder(QStringLiteral("captures"));
    const QString local = noiseJpeg(captures + QStringLiteral("/Capture1.jpg"), 64, 48, 8);
    FtpTestServer ftpServer;
    SftpTestServer sftpServer;
    FtpSettings settings;
    QString folder = root;
    if (sftp) {
        QVERIFY(sftpServer.start(root, m_dir.filePath(QStringLiteral("archive-sftp.log"))));
        settings = settingsFor(sftpServer, QStringLiteral("live/capture.jpg"));
        FtpUpload::trustHostKey(sftpServer.knownHostsLine());
        folder = root + QStringLiteral("/home/camera");
    } else {
        QVERIFY(ftpServer.start(root, m_dir.filePath(QStringLiteral("archive.log"))));
        settings = settingsFor(ftpServer, QStringLiteral("live/capture.jpg"));
    }
    // The live file goes into live/, which the test makes on the server.
    QDir().mkpath(folder + QStringLiteral("/live"));
    // Dates and times of the French locale hold '/' and ':', which no remote name may.
    settings.archivePath = QStringLiteral("archive/%d/cam %t.jpg");
    // A fixed time, so the archive name below does not depend on the clock.
    const QDateTime taken(QDate(2026, 12, 16), QTime(19, 5, 7));
    const QString name = FtpUpload::archiveName(settings.archivePath, taken);
    // The name must hold no ':' and exactly two '/': the one after archive/ and one more from the
    // pattern. The date's own separators must not add folders.
    QVERIFY2(!name.contains(u':') && name.count(u'/') == 2 && name.startsWith(QLatin1String("archive/")) &&
                 name.endsWith(QLatin1String(".jpg")) && name.contains(QLatin1String("2026")),
             qPrintable(name));
    // A pattern without codes comes back unchanged.
    QCOMPARE(FtpUpload::archiveName(QStringLiteral("a/b.jpg"), taken), QStringLiteral("a/b.jpg"));

    // A direct run, not through the worker, with the fixed time; the null argument is taken as
    // given.
    const FtpUpload::Result result = FtpUpload::run(settings, local, nullptr, taken);
    QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(result.archiveError, QString());
    QCOMPARE(bytes(folder + QStringLiteral("/live/capture.jpg")), bytes(local));
    // The archive copy lands under the computed name, with the same bytes.
    QCOMPARE(bytes(folder + u'/' + name), bytes(local));

    // Through the worker: pictures that lose their place in the live file still reach the archive.
    const auto archiveWrites = [&] {
        int n = 0;
        for (const QString& line : sftp ? sftpServer.log() : ftpServer.log())
            if (line.startsWith(sftp ? QStringLiteral("WRITE /home/camera/archive/")
                                     : QStringLiteral("RECEIVED archive/")))
                ++n;
        return n;
    };
    const int writesBefore = archiveWrites();
    // The direct run wrote one archive file.
    QCOMPARE(writesBefore, 1);
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy dropped(&uploader, &FtpUploader::uploadDropped);
    // Three quick hand-offs: at least one loses its turn at the live file to a newer one.
    for (int i = 0; i < 3; ++i)
        uploader.SendFTP(noiseJpeg(captures + QStringLiteral("/Capture%1.jpg").arg(i + 1), 64, 48, 20 + i));
    QTRY_VERIFY_WITH_TIMEOUT(!uploader.isBusy(), 30000);
    QVERIFY(dropped.count() >= 1);
    // Each picture either succeeded or was dropped from the live file.
    QCOMPARE(succeeded.count() + dropped.count(), 3);
    // All three reach the archive anyway, dropped ones included.
    QTRY_COMPARE_WITH_TIMEOUT(archiveWrites(), writesBefore + 3, 30000);
    // The live file ends as the last picture, Capture3.
    QCOMPARE(bytes(folder + QStringLiteral("/live/capture.jpg")),
             bytes(captures + QStringLiteral("/Capture3.jpg")));
}

void TestFtp::archiveNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    const QDateTime morning(QDate(2026, 12, 17), QTime(5, 3, 30));
    const QDateTime midnight(QDate(2027, 1, 1), QTime(0, 0));
    const QDateTime lastSecond(QDate(2026, 12, 31), QTime(23, 59, 59));
    // Brace codes for year, month, day, hour, minute and second, each zero-padded; e.g. 17 Dec
    // 2026 05:03:30 gives "archive/2026/12/17/050330.jpg".
    const QString sorting = QStringLiteral("archive/{yyyy}/{MM}/{dd}/{HH}{mm}{ss}.jpg");
    QTest::newRow("fields") << sorting << morning << "archive/2026/12/17/050330.jpg";
    QTest::newRow("fields at midnight") << sorting << midnight << "archive/2027/01/01/000000.jpg";
    QTest::newRow("fields on 31 Dec") << sorting << lastSecond << "archive/2026/12/31/235959.jpg";
    // Year 999 is padded to four digits: "0999".
    QTest::newRow("a year of three digits")
        << "{yyyy}-{MM}" << QDateTime(QDate(999, 2, 3), QTime(4, 5)) << "0999-02";
    // French regional formats: "dd/MM/yyyy" and "HH:mm", whose '/' and ':' become '-'.
    QTest::newRow("both kinds mixed")
        << "cam/{yyyy}-{MM}/%d/%t {ss}s.jpg" << morning << "cam/2026-12/17-12-2026/05-03 30s.jpg";
    // At midnight %dt gives only the date, "01-01-2027".
    QTest::newRow("%dt at midnight is the date alone")
        << "{yyyy}/%dt.jpg" << midnight << "2027/01-01-2027.jpg";
    // Codes must match exactly, with lowercase and uppercase as listed. {YYYY}, {hh}, {m}, {} and
    // an unclosed brace are kept as typed.
    QTest::newRow("unknown braces stay as typed")
        << "a/{YYYY}{hh}{m}{}{yyyy.jpg" << morning << "a/{YYYY}{hh}{m}{}{yyyy.jpg";
    QTest::newRow("unknown brace beside a corner code")
        << "{camera} %t.jpg" << morning << "{camera} 05-03.jpg";
    // Text without codes is kept, its blanks around '/' included.
    QTest::newRow("no code") << " a / b.jpg" << morning << " a / b.jpg";
}

void TestFtp::archiveNames()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
    // Both functions must give the same expansion.
    QCOMPARE(ExpandNameCodes(pattern, when), expected);
    QCOMPARE(FtpUpload::archiveName(pattern, when), expected);
    RegionalFormat::setLocaleForTests(QLocale::system());
}

// vsftpd with its defaults: every data connection must resume the control connection's TLS
// session, or the transfer is refused with 522. Each run stores the live file and its archive
// copy over one control connection, with the archive's folders made on the way.
void TestFtp::ftpsResumesTheControlSession()
{
    VsftpdTestServer server;
    QVERIFY2(server.start(m_dir.filePath(QStringLiteral("vsftpd"))), qPrintable(server.error()));
    FtpSettings settings;
    settings.protocol = FtpProtocol::Ftps;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.user = VsftpdTestServer::user();
    settings.password = VsftpdTestServer::password();
    settings.passive = true;
    // The certificate's fingerprint is trusted beforehand, so TLS goes ahead.
    settings.trustedCert = pemFingerprint(server.certificate());
    settings.connectTimeoutMs = 5000;
    settings.readTimeoutS = 10;
    settings.path = QStringLiteral("pub/capture.jpg");
    // One archive folder per year, month and day, and a file per second.
    settings.archivePath = QStringLiteral("pub/archive/{yyyy}/{MM}/{dd}/{HH}{mm}{ss}.jpg");
    const QString captures = freshFolder(QStringLiteral("captures"));
    const QString upload = server.uploadFolder();
    // One picture a second across the turn of the year.
    const QDateTime first(QDate(2026, 12, 31), QTime(23, 59, 54));
    // Twelve seconds from 23:59:54 on 31 Dec 2026: six names in 2026/12/31, then the year, month
    // and day folders of 2027/01/01 are made mid-sequence.
    const QStringList stored{"2026/12/31/235954", "2026/12/31/235955", "2026/12/31/235956",
                             "2026/12/31/235957", "2026/12/31/235958", "2026/12/31/235959",
                             "2027/01/01/000000", "2027/01/01/000001", "2027/01/01/000002",
                             "2027/01/01/000003", "2027/01/01/000004", "2027/01/01/000005"};
    for (int i = 0; i < stored.size(); ++i) {
        // The three local names repeat (i % 3 + 1), each time with a new seed, so every run
        // uploads new content.
        const QString local =
            noiseJpeg(captures + QStringLiteral("/Capture%1.jpg").arg(i % 3 + 1), 160, 120, quint32(100 + i));
        // E.g. i = 6 gives 2027-01-01 00:00:00 and the name "2027/01/01/000000".
        const FtpUpload::Result result = FtpUpload::run(settings, local, nullptr, first.addSecs(i));
        QVERIFY2(result.outcome == FtpUpload::Result::Outcome::Uploaded && result.archiveError.isEmpty(),
                 qPrintable(QStringLiteral("run %1: %2%3\n%4")
                                .arg(i)
                                .arg(result.error, result.archiveError, server.log().right(2000))));
        // The live file is replaced on each run, and the archive copy has the same bytes.
        QCOMPARE(bytes(upload + QStringLiteral("/capture.jpg")), bytes(local));
        QCOMPARE(bytes(upload + QStringLiteral("/archive/") + stored.at(i) + QStringLiteral(".jpg")),
                 bytes(local));
    }
    // The server never refused a data connection with 522 in any run.
    QVERIFY(!server.log().contains(QLatin1String("522")));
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
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = host;
    // A real listener stands at the port, so any connection attempt would show up in the spy.
    settings.port = listener.serverPort();
    settings.user = user;
    settings.password = m_account.password;
    // A 1 s silence bound, so a run that did connect would end quickly.
    settings.readTimeoutS = 1;
    uploader.setSettings(settings);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages(m_history).size();

    uploader.SendFTP(local);
    QTRY_COMPARE(finished.count(), 1);
    // A connection made during the run waits in the listener's queue by now.
    QVERIFY(!listener.waitForNewConnection(0));
    // No connection, no success, no failure and no history line: only runFinished was emitted.
    QCOMPARE(connections.count(), 0);
    QCOMPARE(succeeded.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(historyMessages(m_history).size(), historyBefore);
}

void TestFtp::silentServerTimesOut()
{
    // Accepts connections and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&silent, &QTcpServer::newConnection);
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = silent.serverPort();
    settings.user = m_account.user;
    settings.password = m_account.password;
    settings.connectTimeoutMs = 5000;
    // After 1 s of silence the run ends, and the entry states that bound.
    settings.readTimeoutS = 1;
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    const int historyBefore = historyMessages(m_history).size();

    // A 20 ms timer counts event loop turns while the upload waits.
    int ticks = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, &beat, [&ticks] { ++ticks; });
    beat.start(20);
    uploader.SendFTP(local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The worker did connect: the silence came after the connection.
    QCOMPARE(connections.count(), 1);
    // The event loop went on while the worker waited for the greeting.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(historyMessages(m_history).size(), historyBefore + 1);
    QCOMPARE(historyMessages(m_history).last(),
             QStringLiteral("Erreur FTP : Le serveur ne répond plus (rien reçu depuis 1 s)"));
}

void TestFtp::stalledStoreIsOneFailure_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("safeReplace");
    QTest::addColumn<bool>("tls");
    QTest::newRow("passive, safe replace") << true << true << false;
    // Active mode with a direct store, and FTPS with passive mode and safe replace.
    QTest::newRow("active, stored directly") << false << false << false;
    QTest::newRow("FTPS") << true << true << true;
}

// The server takes the picture's data and never sends the final reply. Each run ends once the
// server has been silent for the bound; the history says so once for the whole stall.
void TestFtp::stalledStoreIsOneFailure()
{
    QFETCH(bool, passive);
    QFETCH(bool, safeReplace);
    QFETCH(bool, tls);
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 320, 240, 11);
    FtpTestServer::Options options = m_account;
    // The server takes the data and then keeps back its 226 reply.
    options.withhold226 = true;
    if (tls)
        options.tlsCert = m_dir.filePath(QStringLiteral("server.pem"));
    FtpTestServer server;
    QVERIFY(
        server.start(root, m_dir.filePath(QStringLiteral("stall.log")) + QTest::currentDataTag(), options));

    FtpSettings settings = settingsFor(server, QStringLiteral("live.jpg"), passive);
    settings.safeReplace = safeReplace;
    // A 2 s bound, so three runs stay well within the test's waits.
    settings.readTimeoutS = 2;
    if (tls) {
        settings.protocol = FtpProtocol::Ftps;
        settings.trustedCert = pemFingerprint(options.tlsCert);
    }
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    const int before = int(historyMessages(m_history).size());

    // Three runs in a row against the same stall.
    constexpr int kRuns = 3;
    for (int run = 1; run <= kRuns; ++run) {
        QElapsedTimer took;
        took.start();
        sendAndWait(uploader, local);
        // A failed wait inside sendAndWait only leaves that helper, so the test stops here.
        if (QTest::currentTestFailed())
            return;
        // The bound and the time to log in again, not libcurl's minute for the final reply.
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        // Each run adds one withheld reply to the server's log.
        QCOMPARE(server.log().count(QStringLiteral("WITHHELD 226")), run);
    }
    // Every run fails, but the history records the stall once.
    QCOMPARE(failed.count(), kRuns);
    const QStringList added = historyMessages(m_history).mid(before);
    QCOMPARE(added,
             QStringList{QStringLiteral("Erreur FTP : Le serveur ne répond plus (rien reçu depuis 2 s)")});
    // Each run ended at the silence: nothing came after the store.
    QVERIFY(server.log().filter(QRegularExpression(QStringLiteral("^(RNFR|RNTO|DELE)"))).isEmpty());
}

// An SFTP server takes the file's data and never acknowledges it. Each run still ends at the
// bound, the closing of its connection included, and a program closing meanwhile is not held.
void TestFtp::stalledSftpWriteIsOneFailure()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 320, 240, 11);
    SftpTestServer::Options options;
    // The server reads the written data and never acknowledges it.
    options.stallWrites = true;
    SftpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("sftp-stall.log")), options));
    FtpUpload::trustHostKey(server.knownHostsLine());

    FtpSettings settings = settingsFor(server, QStringLiteral("live.jpg"));
    settings.readTimeoutS = 2;
    // Held by pointer so that it can be destroyed while a run waits.
    auto uploader = std::make_unique<FtpUploader>();
    uploader->setHistoryLog(&m_history);
    uploader->setSettings(settings);
    QSignalSpy failed(uploader.get(), &FtpUploader::uploadFailed);
    const int before = int(historyMessages(m_history).size());
    // Two runs at the 2 s bound, each counted by a withheld write.
    for (int run = 1; run <= 2; ++run) {
        QElapsedTimer took;
        took.start();
        sendAndWait(*uploader, local);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(server.log().count(QStringLiteral("WITHHELD WRITE")), run);
    }
    QCOMPARE(failed.count(), 2);
    QCOMPARE(historyMessages(m_history).mid(before),
             QStringList{QStringLiteral("Erreur FTP : Le serveur ne répond plus (rien reçu depuis 2 s)")});

    // Closed while a third run waits on the server.
    settings.readTimeoutS = 30;
    uploader->setSettings(settings);
    uploader->SendFTP(local);
    // The third write has reached the stalling server, so the run is in its wait.
    QTRY_COMPARE_WITH_TIMEOUT(server.log().count(QStringLiteral("WITHHELD WRITE")), 3, 30000);
    QElapsedTimer closing;
    closing.start();
    uploader.reset();
    // Destruction ends well before the 30 s bound.
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    // The cancelled run records nothing: still the one entry.
    QCOMPARE(int(historyMessages(m_history).size()), before + 1);
}

void TestFtp::silenceBoundIsThirtySeconds()
{
    // Both the default settings and those made from default Settings wait 30 s.
    QCOMPARE(FtpSettings().readTimeoutS, 30);
    QCOMPARE(FtpSettings::from(Settings()).readTimeoutS, 30);
}

void TestFtp::destroyingCancelsTheRun()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&silent, &QTcpServer::newConnection);
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 3);
    auto uploader = std::make_unique<FtpUploader>();
    uploader->setHistoryLog(&m_history);
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = silent.serverPort();
    settings.user = m_account.user;
    settings.password = m_account.password;
    uploader->setSettings(settings); // the full 60-second wait
    const int historyBefore = historyMessages(m_history).size();
    // The second hand-off waits behind the first, which is stuck on the silent server.
    uploader->SendFTP(local);
    uploader->SendFTP(local);
    // Only the first run ever connected.
    QTRY_COMPARE(connections.count(), 1);

    // Closing the program does not wait out the server, and records nothing.
    QElapsedTimer clock;
    clock.start();
    uploader.reset();
    // Destroying the uploader ends the stuck run well before the server would be given up on.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(historyMessages(m_history).size(), historyBefore);
    // The waiting hand-off never ran: still one connection.
    QCOMPARE(connections.count(), 1);
}

void TestFtp::testUploadUsesItsOwnSettings()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture2.jpg"), 320, 240, 5);
    FtpTestServer server;
    QVERIFY(server.start(root, m_dir.filePath(QStringLiteral("test.log"))));
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings stored = settingsFor(server, QStringLiteral("capture.jpg"));
    // The stored settings hold the wrong password, so an upload using them would fail.
    stored.password = kWrongPassword;
    uploader.setSettings(stored);
    QSignalSpy tests(&uploader, &FtpUploader::testFinished);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    const int historyBefore = historyMessages(m_history).size();

    // The values typed in the dialog, not the stored ones.
    const quint64 good = uploader.testUpload(settingsFor(server, QStringLiteral("test.jpg")), local);
    FtpSettings typed = settingsFor(server, QStringLiteral("test.jpg"));
    typed.password = kWrongPassword;
    const quint64 bad = uploader.testUpload(typed, local);
    // testFinished carries the ticket and the result of each test, in the order they ran.
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 2, 30000);

    QCOMPARE(tests.at(0).at(0).toULongLong(), good);
    const auto goodResult = tests.at(0).at(1).value<FtpUpload::Result>();
    QCOMPARE(int(goodResult.outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(bytes(root + QStringLiteral("/test.jpg")), bytes(local));
    // Nothing went to the stored remote name, capture.jpg.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/capture.jpg")));

    QCOMPARE(tests.at(1).at(0).toULongLong(), bad);
    const auto badResult = tests.at(1).at(1).value<FtpUpload::Result>();
    QCOMPARE(int(badResult.outcome), int(FtpUpload::Result::Outcome::Failed));
    // The second test failed with the server's 530.
    QVERIFY2(badResult.error.contains(QLatin1String("530")), qPrintable(badResult.error));

    // A test changes neither the status nor the history.
    QCOMPARE(succeeded.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(historyMessages(m_history).size(), historyBefore);
}

void TestFtp::ftps_data()
{
    QTest::addColumn<QString>("trusted"); // "@" + how the real fingerprint is written, or a fingerprint
    QTest::addColumn<bool>("accepted");
    // An empty trusted value accepts no certificate.
    QTest::newRow("unknown certificate") << "" << false;
    QTest::newRow("trusted, as openssl prints it") << "@openssl" << true;
    QTest::newRow("trusted, lower case without colons") << "@plain" << true;
    QTest::newRow("another certificate trusted")
        << "AA:94:AE:EF:17:52:24:C5:93:D6:70:48:B9:DE:4E:E0:AF:38:80:1C:74:EF:EF:A2:5E:9B:6F:14:55:70:1C:15"
        << false;
}

void TestFtp::ftps()
{
    QFETCH(QString, trusted);
    QFETCH(bool, accepted);
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 320, 240, 9);
    FtpTestServer::Options options = m_account;
    // The certificate file in the suite folder, the same one the other FTPS tests use.
    options.tlsCert = m_dir.filePath(QStringLiteral("server.pem"));
    FtpTestServer server;
    QVERIFY(
        server.start(root, m_dir.filePath(QStringLiteral("ftps.log")) + QTest::currentDataTag(), options));
    const QString fingerprint = pemFingerprint(options.tlsCert);
    // 95 characters: 32 bytes as two hex digits each, with 31 colons between them (64 + 31).
    QCOMPARE(fingerprint.size(), 95);
    // "@openssl" becomes "sha256 Fingerprint=" followed by the fingerprint; "@plain" becomes the
    // 64 lowercase hex digits without colons.
    if (trusted == QLatin1String("@openssl"))
        trusted = QStringLiteral("sha256 Fingerprint=") + fingerprint;
    else if (trusted == QLatin1String("@plain"))
        trusted = fingerprint.toLower().remove(u':');

    FtpSettings settings = settingsFor(server, QStringLiteral("secure.jpg"));
    settings.protocol = FtpProtocol::Ftps;
    settings.trustedCert = trusted;
    // A direct run, without the worker.
    const FtpUpload::Result result = FtpUpload::run(settings, local);
    if (accepted) {
        QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Uploaded));
        QCOMPARE(bytes(root + QStringLiteral("/secure.jpg")), bytes(local));
        const QStringList log = server.log();
        // AUTH TLS secured the control connection, and PROT P protected the data connection too.
        QVERIFY2(log.contains(QStringLiteral("AUTH TLS")) && log.contains(QStringLiteral("PROT P")),
                 qPrintable(log.join(u'|')));
    } else {
        // Refused before the login: the password never went out.
        QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Failed));
        // The refused result carries the server's fingerprint, both in unknownCert and in the
        // error text.
        QCOMPARE(result.unknownCert, fingerprint);
        QVERIFY2(result.error.contains(fingerprint), qPrintable(result.error));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/secure.jpg")));
        // Neither USER nor PASS reached the server.
        QVERIFY(server.log().filter(QRegularExpression(QStringLiteral("^(USER|PASS)"))).isEmpty());
    }
}

void TestFtp::ftpsKeepsThePasswordOffTheWire()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 9);
    FtpTestServer::Options options = m_account;
    options.tlsCert = m_dir.filePath(QStringLiteral("server.pem"));
    FtpTestServer secure;
    QVERIFY(secure.start(root, m_dir.filePath(QStringLiteral("wire-ftps.log")), options));
    FtpTestServer plain;
    QVERIFY(plain.start(root, m_dir.filePath(QStringLiteral("wire-ftp.log"))));

    // The same upload through a listening relay: in clear over FTP, not a readable byte over FTPS.
    for (const bool tls : {false, true}) {
        // Each pass makes its own relay in front of the server for that protocol.
        Eavesdropper relay(tls ? secure.port() : plain.port());
        FtpSettings settings = settingsFor(tls ? secure : plain, QStringLiteral("wire.jpg"));
        // The client connects to the relay instead of the server.
        settings.port = relay.port();
        if (tls) {
            settings.protocol = FtpProtocol::Ftps;
            settings.trustedCert = pemFingerprint(options.tlsCert);
        }
        FtpUploader uploader;
        uploader.setHistoryLog(&m_history);
        uploader.setSettings(settings);
        QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
        sendAndWait(uploader, local);
        QCOMPARE(succeeded.count(), 1);
        // More than 20 bytes were heard, so the checks below do not pass on an empty capture.
        QVERIFY(relay.heard().size() > 20);
        // Over FTP the password and "USER camera-name" go out in clear; over FTPS neither appears.
        QCOMPARE(relay.heard().contains(m_account.password.toUtf8()), !tls);
        QCOMPARE(relay.heard().contains("USER " + m_account.user.toUtf8()), !tls);
        if (tls)
            QVERIFY(relay.heard().startsWith("AUTH TLS\r\n"));
    }
}

void TestFtp::sftp_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored"); // below the server's root
    // Relative paths land under home/camera in the server's root; absolute ones under the root
    // itself.
    QTest::newRow("password, relative path") << false << "www/cam.jpg"
                                             << "home/camera/www/cam.jpg";
    QTest::newRow("key, relative path") << true << "www/cam.jpg"
                                        << "home/camera/www/cam.jpg";
    QTest::newRow("password, absolute path") << false << "/srv/cam.jpg"
                                             << "srv/cam.jpg";
}

void TestFtp::sftp()
{
    QFETCH(bool, withKey);
    QFETCH(QString, path);
    QFETCH(QString, stored);
    const QString root = freshFolder(QStringLiteral("root"));
    // The remote folder is made by the test.
    QDir().mkpath(QFileInfo(root + u'/' + stored).path());
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 320, 240, 12);
    const QString key = userKey();
    QVERIFY(!key.isEmpty());
    // With no known hosts file, the server's key is unknown for the first try.
    QFile::remove(FtpUpload::knownHostsPath());
    SftpTestServer::Options options;
    if (withKey) {
        // The key row's server has no password and accepts the user's public key.
        options.password.clear();
        options.authorizedKey = key + QStringLiteral(".pub");
    }
    SftpTestServer server;
    QVERIFY(
        server.start(root, m_dir.filePath(QStringLiteral("sftp.log")) + QTest::currentDataTag(), options));

    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    FtpSettings settings = settingsFor(server, path);
    // The key row sends no password, so the login can only succeed by key.
    settings.password = withKey ? QString() : options.password;
    uploader.setSettings(settings);

    // The host key is unknown: nothing is sent, and the Test button gets what to show.
    QSignalSpy tests(&uploader, &FtpUploader::testFinished);
    // The first try goes through testUpload, whose result carries what the Test button shows.
    uploader.testUpload(settings, local);
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 1, 30000);
    const auto refused = tests.at(0).at(1).value<FtpUpload::Result>();
    QCOMPARE(int(refused.outcome), int(FtpUpload::Result::Outcome::Failed));
    QCOMPARE(refused.hostKeyChanged, false);
    QCOMPARE(refused.hostKeyLine,
             QStringLiteral("[127.0.0.1]:%1 %2").arg(server.port()).arg(server.hostKey()));
    QVERIFY2(refused.hostKeyFingerprint.startsWith(QLatin1String("ssh-ed25519 SHA256:")),
             qPrintable(refused.hostKeyFingerprint));
    QVERIFY(!QFileInfo::exists(root + u'/' + stored));
    // Refused before any authentication: the server logged no AUTH.
    QVERIFY(server.log().filter(QStringLiteral("AUTH")).isEmpty());

    // Trusted, as the Test button does when the user accepts it.
    FtpUpload::trustHostKey(refused.hostKeyLine);
    // The known hosts file is readable by neither group nor others.
    QVERIFY((QFileInfo(FtpUpload::knownHostsPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther)) ==
            0);
    QSignalSpy succeeded(&uploader, &FtpUploader::uploadSucceeded);
    sendAndWait(uploader, local);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(bytes(root + u'/' + stored), bytes(local));
    QVERIFY(!JpegCodec::decodeFile(root + u'/' + stored).isNull());
    // With the password or with the key, as the row says.
    QCOMPARE(server.log().contains(QStringLiteral("AUTH password ok")), !withKey);

    // Safe replace: written under the temporary name, then renamed over the older picture.
    const QString second =
        noiseJpeg(freshFolder(QStringLiteral("captures2")) + QStringLiteral("/Capture2.jpg"), 320, 240, 13);
    sendAndWait(uploader, second);
    QCOMPARE(succeeded.count(), 2);
    QCOMPARE(bytes(root + u'/' + stored), bytes(second));
    QVERIFY2(!QFileInfo::exists(root + u'/' + stored + QStringLiteral(".part")),
             qPrintable(server.log().join(u'|')));
    const QString remote = u'/' + stored;
    const QStringList log = server.log();
    // The write names the server-absolute temporary path, e.g. "/home/camera/www/cam.jpg.part".
    const qsizetype write = log.lastIndexOf(QStringLiteral("WRITE ") + remote + QStringLiteral(".part"));
    // The rename uses the path as set, e.g. "RENAME www/cam.jpg.part www/cam.jpg". It must come
    // after the last write.
    const qsizetype rename = log.lastIndexOf(QStringLiteral("RENAME %1.part %1").arg(path));
    QVERIFY2(write >= 0 && rename > write, qPrintable(log.join(u'|')));
}

void TestFtp::sftpHostKeyChanged()
{
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local =
        noiseJpeg(freshFolder(QStringLiteral("captures")) + QStringLiteral("/Capture1.jpg"), 64, 48, 12);
    SftpTestServer first;
    QVERIFY(first.start(root, m_dir.filePath(QStringLiteral("hostkey1.log"))));
    SftpTestServer second;
    QVERIFY(second.start(root, m_dir.filePath(QStringLiteral("hostkey2.log"))));
    // Two servers with different host keys.
    QVERIFY(first.hostKey() != second.hostKey());
    // known_hosts holds another machine's key for the second server's address.
    QFile::remove(FtpUpload::knownHostsPath());
    // known_hosts binds the second server's address to the first server's key.
    FtpUpload::trustHostKey(QStringLiteral("[127.0.0.1]:%1 %2").arg(second.port()).arg(first.hostKey()));

    const FtpSettings settings = settingsFor(second, QStringLiteral("cam.jpg"));
    const FtpUpload::Result result = FtpUpload::run(settings, local);
    QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Failed));
    // The result reports a changed key, and its line carries the new key.
    QVERIFY(result.hostKeyChanged);
    QVERIFY(result.hostKeyLine.endsWith(second.hostKey()));
    // Refused before authentication, and nothing was stored.
    QVERIFY(second.log().filter(QStringLiteral("AUTH")).isEmpty());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/home/camera/cam.jpg")));
}

void TestFtp::captureGoesOnWhileTheServerStalls()
{
    // Accepts the connection and never answers: the upload stalls for its whole 60 seconds.
    QTcpServer stalled;
    QVERIFY(stalled.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&stalled, &QTcpServer::newConnection);
    // The program folder is moved for this test. The guard puts the suite's folder back when the
    // test ends.
    const auto suiteFolder =
        programFolderAt(freshFolder(QStringLiteral("stall-home")), m_dir.filePath(QStringLiteral("home")));

    Services services;
    // One driver: a test pattern device of 320x240.
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    // Host lookups give an empty string.
    services.hostLookup = [](const QString&) { return QString(); };
    auto pub = std::make_unique<Publisher>(m_history, services);
    Settings s = pub->settings();
    // One cycle a second, uploads to the stalled server, and a local web server on a free port.
    s.Freq = 1;
    s.FtpActif = true;
    s.FtpHost = QStringLiteral("127.0.0.1");
    s.FtpPort = stalled.serverPort();
    s.FtpUser = m_account.user;
    s.FtpPass = m_account.password;
    s.WebActif = true;
    s.WebPort = freePort();
    s.UrlUpdate = QStringLiteral("http://127.0.0.1:9/");
    pub->applySettings(s);
    // Folders first, then the driver, then the web server.
    pub->createFolders();
    pub->connectDriver(0);
    pub->startWeb();
    QSignalSpy pictures(pub.get(), &Publisher::pictureChanged);
    QSignalSpy uploads(pub.get(), &Publisher::uploadWanted);

    // Fetches "/" over HTTP/1.0 and reads until the server closes or stays silent for 5 s. The
    // body follows the blank line; when that is missing, indexOf gives -1 and mid(3) yields a
    // fragment that fails to decode.
    const auto webPicture = [port = s.WebPort] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!socket.waitForConnected(5000))
            return QByteArray();
        socket.write("GET / HTTP/1.0\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer.mid(answer.indexOf("\r\n\r\n") + 4);
    };

    pub->setLive(false);
    pub->switchLive(); // live on: a cycle at once, then one a second
    // The first upload has connected to the stalled server.
    QTRY_COMPARE_WITH_TIMEOUT(connections.count(), 1, 10000);
    const QByteArray before = webPicture();
    QVERIFY(!JpegCodec::decode(before).isNull());
    const qsizetype picturesBefore = pictures.count();
    // Four more periods while the first upload still waits for the server.
    QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= picturesBefore + 4, 8000);
    // Still one connection: no second upload started while the first waits.
    QCOMPARE(connections.count(), 1);
    // Each cycle still asked for an upload.
    QVERIFY(uploads.count() >= 4);
    const QByteArray after = webPicture();
    QVERIFY(!JpegCodec::decode(after).isNull());
    QVERIFY(after != before); // the web picture is the newest capture, not the one being uploaded
    pub.reset();              // does not wait out the stalled server
}

void TestFtp::cycleReachesEveryProtocol_data()
{
    addProtocolRows();
}

void TestFtp::cycleReachesEveryProtocol()
{
    QFETCH(QString, protocol);
    const QString root = freshFolder(QStringLiteral("root"));
    // A program folder of its own, restored when the test ends.
    const auto suiteFolder =
        programFolderAt(freshFolder(QStringLiteral("cycle-home")), m_dir.filePath(QStringLiteral("home")));
    FtpTestServer ftp;
    SftpTestServer sftp;
    Settings s;
    // FTP and FTPS store under the root; SFTP under home/camera.
    QString stored = root + QStringLiteral("/live.jpg");
    if (protocol == QLatin1String("SFTP")) {
        QVERIFY(sftp.start(root, m_dir.filePath(QStringLiteral("cycle-sftp.log"))));
        s.FtpPort = sftp.port();
        FtpUpload::trustHostKey(sftp.knownHostsLine());
        stored = root + QStringLiteral("/home/camera/live.jpg");
    } else {
        FtpTestServer::Options options = m_account;
        if (protocol == QLatin1String("FTPS"))
            options.tlsCert = m_dir.filePath(QStringLiteral("server.pem"));
        QVERIFY(ftp.start(root, m_dir.filePath(QStringLiteral("cycle.log")) + protocol, options));
        s.FtpPort = ftp.port();
        // For FTPS, the server's certificate is trusted.
        if (!options.tlsCert.isEmpty())
            s.FtpTrustedCert = pemFingerprint(options.tlsCert);
    }

    Services services;
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    services.hostLookup = [](const QString&) { return QString(); };
    auto pub = std::make_unique<Publisher>(m_history, services);
    // s is replaced next by the publisher's settings, so the chosen port and certificate are kept
    // aside and copied back.
    const int port = s.FtpPort;
    const QString cert = s.FtpTrustedCert;
    s = pub->settings();
    s.FtpActif = true;
    s.WebActif = false;
    // The protocol is set by its row's text: FTP, FTPS or SFTP.
    s.FtpProtocol = protocol;
    s.FtpHost = QStringLiteral("127.0.0.1");
    s.FtpPort = port;
    s.FtpTrustedCert = cert;
    s.FtpUser = m_account.user;
    s.FtpPass = m_account.password;
    s.FtpPassive = true;
    s.FtpPath = QStringLiteral("live.jpg");
    pub->applySettings(s);
    pub->createFolders();
    pub->connectDriver(0);
    QSignalSpy status(pub.get(), &Publisher::statusChanged);
    QSignalSpy handed(pub.get(), &Publisher::uploadWanted);
    // The first cycle hands over the slot before it (nothing yet), the second its own picture.
    cycleOf(*pub).TimerTimer();
    cycleOf(*pub).TimerTimer();
    // No cycle after these two: the picture last handed over is the one the server must get.
    cycleOf(*pub).setTimerOn(false);
    QVERIFY(!handed.isEmpty());
    // The status starts with the FTPUpdt message once an upload has succeeded.
    QTRY_VERIFY_WITH_TIMEOUT(pub->ftpStatus().startsWith(Msg(QStringLiteral("FTPUpdt"))), 30000);
    QVERIFY(!cycleOf(*pub).timerActive());
    // The server holds the file last handed over, whose path is the signal's first argument.
    QCOMPARE(bytes(stored), bytes(handed.last().at(0).toString()));
    QVERIFY(!JpegCodec::decodeFile(stored).isNull());
    pub.reset();
}

void TestFtp::largeFileIsStreamed_data()
{
    addProtocolRows();
}

// A video of hundreds of MB goes up from its file a piece at a time: the run's peak memory stays
// far below the file's size, and the safe replace still lands the whole file under its name.
void TestFtp::largeFileIsStreamed()
{
    QFETCH(QString, protocol);
    // 32 << 20 is 33554432 bytes, 32 MB.
    constexpr qint64 kSize = 32 << 20;
    const QString root = freshFolder(QStringLiteral("root"));
    const QString local = freshFolder(QStringLiteral("videos")) + QStringLiteral("/2026-12-16.mp4");
    QCryptographicHash sent(QCryptographicHash::Sha256);
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A fixed seed makes the content the same on every run.
        QRandomGenerator random(16);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // 32 chunks of 1 MB each; each chunk is filled as 262144 32-bit words and hashed as it is
        // written.
        for (qint64 written = 0; written < kSize; written += chunk.size()) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            sent.addData(chunk);
            QCOMPARE(file.write(chunk), chunk.size());
        }
    }

    FtpTestServer ftp;
    SftpTestServer sftp;
    FtpSettings settings;
    QString stored = root + QStringLiteral("/day.mp4");
    if (protocol == QLatin1String("SFTP")) {
        QVERIFY(sftp.start(root, m_dir.filePath(QStringLiteral("large-sftp.log"))));
        FtpUpload::trustHostKey(sftp.knownHostsLine());
        settings = settingsFor(sftp, QStringLiteral("day.mp4"));
        stored = root + QStringLiteral("/home/camera/day.mp4");
        // The SFTP home folder is made by the test.
        QDir().mkpath(QFileInfo(stored).path());
    } else {
        FtpTestServer::Options options = m_account;
        if (protocol == QLatin1String("FTPS"))
            options.tlsCert = m_dir.filePath(QStringLiteral("server.pem"));
        QVERIFY(ftp.start(root, m_dir.filePath(QStringLiteral("large.log")) + protocol, options));
        settings = settingsFor(ftp, QStringLiteral("day.mp4"));
        if (!options.tlsCert.isEmpty()) {
            settings.protocol = FtpProtocol::Ftps;
            settings.trustedCert = pemFingerprint(options.tlsCert);
        }
    }
    // The file goes up under the temporary name and is then renamed.
    settings.safeReplace = true;

    // Peak memory can only be measured where it can be reset.
    if (!resetPeakMemory())
        QSKIP("/proc/self/clear_refs cannot reset the peak memory here");
    const qint64 before = statusKb("VmHWM");
    QVERIFY(before > 0);
    const FtpUpload::Result result = FtpUpload::run(settings, local);
    // In KB. The check allows kSize / 1024 / 2 = 16384 KB, half the file's 32768 KB.
    const qint64 grown = statusKb("VmHWM") - before;
    QVERIFY2(result.outcome == FtpUpload::Result::Outcome::Uploaded, qPrintable(result.error));
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks in quarantine, so the peak says nothing under it.
    QVERIFY2(grown < kSize / 1024 / 2, qPrintable(QStringLiteral("peak grew by %1 KB").arg(grown)));
#else
    Q_UNUSED(grown);
#endif

    QFile received(stored);
    QVERIFY(received.open(QIODevice::ReadOnly));
    // The whole file arrived under its name.
    QCOMPARE(received.size(), kSize);
    QCryptographicHash got(QCryptographicHash::Sha256);
    // The received file is hashed as it is read; addData returns false when it cannot read.
    QVERIFY(got.addData(&received));
    QCOMPARE(got.result().toHex(), sent.result().toHex());
    // The rename left no temporary file.
    QVERIFY(!QFileInfo::exists(stored + QStringLiteral(".part")));
}

PIXAMOOR_TEST_MAIN(TestFtp)
#include "tst_ftp.moc"
