// The common transfer failures, each made for real on 127.0.0.1, told in French and in English
// with the server's own reply after the words of the active table, never in libcurl's English.
#include "FreePort.h"
#include "FtpTestServer.h"
#include "SftpTestServer.h"
#include "TestMain.h"
#include "UploadTestKit.h"

#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "net/FtpUpload.h"
#include "net/Reach.h"
#include "net/UpdateFetch.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Each value picks one branch in uploadFailures that builds a real failing setup; rows carry it as
// an int because the column is declared int, and uploadFailures casts it back.
enum class Failure {
    Refused,       // nothing listens on the port
    NoName,        // a name under .invalid
    WrongPassword, // pyftpdlib refuses the login
    Silent,        // a server that accepts and never greets
    Certificate,   // FTPS with a self-signed certificate
    // The known-hosts file is removed and no key is trusted, so the SFTP server's key is met for
    // the first time.
    HostKeyUnknown,
    HostKeyChanged,
    FtpFolderMissing,
    SftpFolderMissing,
    DiskFull, // the FTP server refuses STOR with 452
    // The FTP server gets a certificate, but the client stays on plain FTP, so the server answers
    // with a 550 reply that the row expects after the words.
    TlsRequired,
};

// Another machine's host key for the SFTP server's address.
const QString kOtherHostKey =
    QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE9NLrNH7WjF3z6yD14OufcI7PlSv5Yi180eAj3CLf1n");
} // namespace

// Upload and update-check rows each run twice, under the FR table and then the US table, and
// compare the whole error text, including any server reply line.
class TestTransferErrors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void uploadFailures_data();
    void uploadFailures();
    void updateCheckFailures_data();
    void updateCheckFailures();
    void reservedNames_data();
    void reservedNames();

private:
    // Holds every server root, log, certificate and the JPEG for the whole run, one set of names
    // per row tag.
    QTemporaryDir m_dir;
    // Path of the picture uploaded by every row; it is set once in initTestCase.
    QString m_local;
};

// Runs once before any row: prepares the temporary home with uploadTestHome, writes a 64 by 48
// dark cyan picture as a quality 90 JPEG that every upload row sends, and calls
// UpdateFetch::initialise before any fetch is made.
void TestTransferErrors::initTestCase()
{
    QVERIFY(m_dir.isValid());
    uploadTestHome(m_dir.path());
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    m_local = m_dir.filePath(QStringLiteral("Capture1.jpg"));
    SaveJpeg(picture, m_local, 90);
    UpdateFetch::initialise();
}

void TestTransferErrors::cleanup()
{
    // Each row ends with US loaded, the last language of its loop, so French is put back before
    // the next row.
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestTransferErrors::uploadFailures_data()
{
    QTest::addColumn<int>("failure");
    // What the error starts with; {port} stands for the port of the row's server.
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");
    // Appended after "\r\n" only when non-empty; an empty cell means the error has no reply line.
    QTest::addColumn<QString>("reply"); // the server's reply on the next line, if any

    QTest::newRow("refused port") << int(Failure::Refused)
                                  << "Connexion impossible au serveur 127.0.0.1 sur le port {port}"
                                  << "Cannot connect to the server 127.0.0.1 on port {port}"
                                  << "";
    QTest::newRow("name not found") << int(Failure::NoName)
                                    << "Serveur camera.invalid introuvable : ce nom n'existe pas"
                                    << "Server camera.invalid not found: no such name"
                                    << "";
    QTest::newRow("wrong password") << int(Failure::WrongPassword)
                                    << "Le serveur refuse l'identifiant ou le mot de passe"
                                    << "The server refuses the user name or password"
                                    << "530 Authentication failed.";
    // The "1 s" in the text matches readTimeoutS, which the Silent branch lowers to 1.
    QTest::newRow("silent server") << int(Failure::Silent)
                                   << "Le serveur ne répond plus (rien reçu depuis 1 s)"
                                   << "The server did not answer (nothing received for 1 s)"
                                   << "";
    // uploadFailures adds " (SHA-256 <fingerprint>)" of the row's generated PEM to both languages.
    QTest::newRow("certificate not trusted")
        << int(Failure::Certificate) << "Aucune autorité ne garantit le certificat du serveur"
        << "No authority vouches for the server's certificate"
        << "";
    QTest::newRow("host key unknown")
        << int(Failure::HostKeyUnknown) << "La clé d'hôte du serveur est inconnue"
        << "The server's host key is unknown"
        << "";
    QTest::newRow("host key changed") << int(Failure::HostKeyChanged)
                                      << "La clé d'hôte du serveur a changé : ce peut être une autre machine"
                                      << "The server's host key has changed: it may be another machine"
                                      << "";
    // Same words as the SFTP row below, but only FTP carries the server's 550 line.
    QTest::newRow("FTP folder missing")
        << int(Failure::FtpFolderMissing) << "Dossier distant introuvable ou interdit : missing-folder/"
        << "Remote folder missing or forbidden: missing-folder/"
        << "550 No such file or directory.";
    QTest::newRow("SFTP folder missing")
        << int(Failure::SftpFolderMissing) << "Dossier distant introuvable ou interdit : missing-folder/"
        << "Remote folder missing or forbidden: missing-folder/"
        << "";
    QTest::newRow("disk full") << int(Failure::DiskFull) << "Le serveur n'a plus de place pour ce fichier"
                               << "The server has no room left for this file"
                               << "452 Insufficient storage space on the server.";
    QTest::newRow("TLS required") << int(Failure::TlsRequired)
                                  << "Le serveur exige une connexion chiffrée : choisissez FTPS"
                                  << "The server requires an encrypted connection: choose FTPS"
                                  << "550 SSL/TLS required on the control channel.";
}

void TestTransferErrors::uploadFailures()
{
    QFETCH(int, failure);
    QFETCH(QString, french);
    QFETCH(QString, english);
    QFETCH(QString, reply);
    const auto kind = Failure(failure);
    // For example "wrong password" becomes "wrong-password", which names the root folder, log and
    // PEM so rows never share files.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString root = m_dir.filePath(QStringLiteral("root-") + tag);
    QVERIFY(QDir().mkpath(root));

    // The account's default user and password go into the settings; the WrongPassword branch
    // overrides only the password.
    FtpServerOptions account;
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.user = account.user;
    settings.password = account.password;
    settings.path = QStringLiteral("cam.jpg");
    settings.passive = true;
    settings.connectTimeoutMs = 5000;
    settings.readTimeoutS = 10;

    // All three servers live at function scope, so they keep listening through both language
    // passes.
    FtpTestServer ftp;
    SftpTestServer sftp;
    QTcpServer silent; // never served: the kernel accepts, nobody greets
    QString suffix;
    const bool usesSftp = kind == Failure::HostKeyUnknown || kind == Failure::HostKeyChanged ||
                          kind == Failure::SftpFolderMissing;
    if (kind == Failure::Refused) {
        // Nothing listens on the returned port, so the connection is refused.
        settings.port = freePort();
    } else if (kind == Failure::NoName) {
        // Names under .invalid are reserved and never resolve.
        settings.host = QStringLiteral("camera.invalid");
    } else if (kind == Failure::Silent) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        settings.port = silent.serverPort();
        // Keeps the row short, since the client waits this long for a greeting that never comes.
        settings.readTimeoutS = 1;
    } else if (usesSftp) {
        QVERIFY(sftp.start(root, m_dir.filePath(tag + QStringLiteral(".log"))));
        settings.port = sftp.port();
        settings.protocol = FtpProtocol::Sftp;
        // Starts every SFTP row from an empty trust list: HostKeyUnknown trusts nothing, and the
        // other two add exactly one line.
        QFile::remove(FtpUpload::knownHostsPath());
        if (kind == Failure::HostKeyChanged) {
            FtpUpload::trustHostKey(QStringLiteral("[127.0.0.1]:%1 %2").arg(sftp.port()).arg(kOtherHostKey));
        } else if (kind == Failure::SftpFolderMissing) {
            // Trusts the real key, so the only failure left is the missing folder.
            FtpUpload::trustHostKey(sftp.knownHostsLine());
            settings.path = QStringLiteral("missing-folder/cam.jpg");
        }
    } else {
        if (kind == Failure::Certificate || kind == Failure::TlsRequired)
            account.tlsCert = m_dir.filePath(tag + QStringLiteral(".pem"));
        // Makes the FTP server refuse STOR with 452.
        account.diskFull = kind == Failure::DiskFull;
        QVERIFY(ftp.start(root, m_dir.filePath(tag + QStringLiteral(".log")), account));
        settings.port = ftp.port();
        if (kind == Failure::WrongPassword)
            settings.password = QStringLiteral("Mauvais-m0t-de-passe");
        if (kind == Failure::Certificate) {
            settings.protocol = FtpProtocol::Ftps;
            // Only the Certificate row has a suffix; for every other row it stays empty.
            suffix = QStringLiteral(" (SHA-256 %1)").arg(pemFingerprint(account.tlsCert));
        }
        if (kind == Failure::FtpFolderMissing)
            settings.path = QStringLiteral("missing-folder/cam.jpg");
    }

    // The same settings run under each table in turn, so only the language changes the expected
    // text.
    for (const QString& language : {QStringLiteral("FR"), QStringLiteral("US")}) {
        LoadLanguageTable(language);
        const FtpUpload::Result result = FtpUpload::run(settings, m_local);
        QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Failed));
        QString expected = language == QLatin1String("FR") ? french : english;
        expected.replace(QStringLiteral("{port}"), QString::number(settings.port));
        expected += suffix;
        // For the wrong password row in English, this gives "The server refuses the user name or
        // password\r\n530 Authentication failed.".
        if (!reply.isEmpty())
            expected += QStringLiteral("\r\n") + reply;
        QCOMPARE(result.error, expected);
    }
    // No row may leave a file behind at the root's cam.jpg.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/cam.jpg")));
}

void TestTransferErrors::updateCheckFailures_data()
{
    QTest::addColumn<QString>("url"); // {port}: a loopback port nothing listens on
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");

    QTest::newRow("name not found") << "http://updates.invalid/version.txt"
                                    << "Serveur updates.invalid introuvable : ce nom n'existe pas"
                                    << "Server updates.invalid not found: no such name";
    QTest::newRow("refused port") << "http://127.0.0.1:{port}/version.txt"
                                  << "Connexion impossible au serveur 127.0.0.1 sur le port {port}"
                                  << "Cannot connect to the server 127.0.0.1 on port {port}";
}

void TestTransferErrors::updateCheckFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, french);
    QFETCH(QString, english);
    // The port is picked once per row, so the URL and the expected text name the same port.
    const QString port = QString::number(freePort());
    url.replace(QStringLiteral("{port}"), port);
    // It is never set, so the fetch is never asked to stop early.
    const std::atomic_bool abort = false;
    // Whatever the host rule lets through, a .invalid name is never looked up.
    const auto loopbackOrInvalid = [](const QString& host) {
        // Loopback hosts pass this rule, so the refused-port row really connects and the .invalid
        // row really tries to resolve.
        return Reach::isLoopback(host) || host.endsWith(QLatin1String(".invalid"));
    };
    for (const QString& language : {QStringLiteral("FR"), QStringLiteral("US")}) {
        LoadLanguageTable(language);
        const UpdateFetch::Result result = UpdateFetch::fetch(url, abort, loopbackOrInvalid);
        QString expected = language == QLatin1String("FR") ? french : english;
        expected.replace(QStringLiteral("{port}"), port);
        const QString netError = language == QLatin1String("FR")
                                     ? QStringLiteral("Problème d'accès à Internet")
                                     : QStringLiteral("Error accessing Internet");
        QCOMPARE(result.error, netError + QStringLiteral("\r\n\r\n") + expected);
    }
}

void TestTransferErrors::reservedNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("never");   // a name that never resolves: refused everywhere
    QTest::addColumn<bool>("reached"); // with PIXAMOOR_LOOPBACK_ONLY, as the test suite runs
    QTest::newRow("under .invalid") << "camera.invalid" << true << false;
    // Matching ignores letter case and a trailing dot.
    QTest::newRow("letter case, final dot") << "Camera.INVALID." << true << false;
    QTest::newRow("the name itself") << "invalid" << true << false;
    // Only a whole label counts: the letters alone, or "invalid" as a first label, do not make a
    // name reserved.
    QTest::newRow("ends in the letters only") << "myinvalid" << false << false;
    QTest::newRow("invalid as a label") << "invalid.example" << false << false;
    QTest::newRow("loopback address") << "127.0.0.1" << false << true;
    QTest::newRow("under localhost") << "pictures.localhost" << false << true;
    QTest::newRow("localhost, final dot") << "localhost." << false << true;
}

void TestTransferErrors::reservedNames()
{
    QFETCH(QString, host);
    QFETCH(bool, never);
    QFETCH(bool, reached);
    // Stops with "run through ctest" when the variable is missing, because the reached column
    // assumes loopback-only mode.
    QVERIFY2(qEnvironmentVariableIsSet("PIXAMOOR_LOOPBACK_ONLY"), "run through ctest");
    QCOMPARE(Reach::neverResolves(host), never);
    // In this data, only loopback names are allowed; the two rows that name neither a loopback nor
    // an .invalid host are not allowed either.
    QCOMPARE(Reach::systemAllows(host), reached);
}

PIXAMOOR_TEST_MAIN(TestTransferErrors)
#include "tst_transfer_errors.moc"
