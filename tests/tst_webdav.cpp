// Uploads to a real WebDAV server (Apache's mod_dav, Basic and Digest logins): safe replace by PUT
// and MOVE, the direct PUT, archive folders made with MKCOL, and refusals in the history with the
// server's status line, the old file whole.
#include "DavTestServer.h"
#include "TestMain.h"
#include "UploadTestKit.h"

#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "net/FtpUploader.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Returns an empty array when the file can't be opened, so a missing file compares equal to an
// empty one rather than failing on its own; the checks here always compare against an existing
// local picture, so a missing upload still shows as a mismatch.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests the server answered otherwise than with a login's 401.
QStringList answered(const QStringList& requests)
{
    // Dropping every request answered with 401 keeps the counts the same for Basic and Digest
    // logins, however many challenges a login took before the real answer.
    QStringList list;
    for (const QString& request : requests)
        if (!request.endsWith(QLatin1String(" 401")))
            list << request;
    return list;
}
} // namespace

// Each slot gets a fresh server, but the temporary folder, history log and account are shared by
// all tests and all data rows.
class TestWebDav : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void replaces_data();
    void replaces();
    void archiveFolders();
    void refusalIsRecorded_data();
    void refusalIsRecorded();

private:
    QString freshFolder(const QString& name);
    FtpSettings settingsFor(const DavTestServer& server, const QString& path) const;

    QTemporaryDir m_dir;
    // Entries build up over every test and row, so each check reads only what was added after its
    // own starting count.
    HistoryLog m_history;
    DavTestServer::Options m_account;
};

void TestWebDav::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Registered so the upload result type can travel through queued signals and be recorded by
    // QSignalSpy.
    qRegisterMetaType<FtpUpload::Result>();
    uploadTestHome(m_dir.path());
    // Requests sent through this proxy would not reach the test server, so passing runs show the
    // uploads went to it directly.
    qputenv("http_proxy", "http://127.0.0.1:9");
    m_history.setFilePath(m_dir.filePath(QStringLiteral("pixamoor.log")));
    // The expected history lines in refusalIsRecorded_data are in French ("Erreur WebDAV",
    // "refusé"), so this table must be loaded before any run writes to the history.
    LoadLanguageTable(QStringLiteral("FR"));
}

void TestWebDav::cleanupTestCase()
{
    // Runs once after every test, so it covers all the history written by every row, including the
    // failed logins.
    QVERIFY(!fileBytes(m_history.filePath()).contains(m_account.password.toUtf8()));
}

// Clears whatever an earlier test or row left, so each server starts on an empty root and request
// counts start from nothing.
QString TestWebDav::freshFolder(const QString& name)
{
    const QString path = m_dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The path is relative to the server's root. The connect timeout is in milliseconds and the read
// timeout in seconds.
FtpSettings TestWebDav::settingsFor(const DavTestServer& server, const QString& path) const
{
    FtpSettings s;
    s.protocol = FtpSettings::protocolFromName(QStringLiteral("WebDAV"));
    s.host = server.url();
    s.user = m_account.user;
    s.password = m_account.password;
    s.path = path;
    s.connectTimeoutMs = 5000;
    s.readTimeoutS = 10;
    return s;
}

// Crosses the two login kinds with safe replace on and off, giving four rows.
void TestWebDav::replaces_data()
{
    QTest::addColumn<bool>("digest");
    QTest::addColumn<bool>("safeReplace");
    QTest::newRow("Basic, safe replace") << false << true;
    QTest::newRow("Digest, safe replace") << true << true;
    QTest::newRow("Basic, direct") << false << false;
    QTest::newRow("Digest, direct") << true << false;
}

void TestWebDav::replaces()
{
    QFETCH(bool, digest);
    QFETCH(bool, safeReplace);
    DavTestServer::Options options = m_account;
    options.digest = digest;
    DavTestServer server;
    QVERIFY(server.start(freshFolder(QStringLiteral("dav")), options));
    // The space in the name checks that the path reaches the server intact; the server logs it
    // unescaped.
    FtpSettings settings = settingsFor(server, QStringLiteral("cam era.jpg"));
    settings.safeReplace = safeReplace;
    const QString first = noiseJpeg(m_dir.filePath(QStringLiteral("first.jpg")), 160, 120, 1);
    const QString second = noiseJpeg(m_dir.filePath(QStringLiteral("second.jpg")), 160, 120, 2);
    const QString stored = server.root() + QStringLiteral("/cam era.jpg");

    QCOMPARE(int(FtpUpload::run(settings, first).outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(fileBytes(stored), fileBytes(first));
    // The first run in the log whole before the second begins: PUT (and MOVE).
    const int before = safeReplace ? 2 : 1;
    QTRY_COMPARE(answered(server.requests()).size(), before);
    QCOMPARE(int(FtpUpload::run(settings, second).outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(fileBytes(stored), fileBytes(second));
    // A single file here also shows that no ".part" file is left behind.
    QCOMPARE(QDir(server.root()).entryList(QDir::Files), QStringList{QStringLiteral("cam era.jpg")});

    // The replacing run, as the server saw it.
    const QStringList expected = safeReplace ? QStringList{QStringLiteral("PUT /cam era.jpg.part 201"),
                                                           QStringLiteral("MOVE /cam era.jpg.part 204")}
                                             : QStringList{QStringLiteral("PUT /cam era.jpg 204")};
    // Joining with '|' compares the whole sequence and prints it in full on a mismatch.
    QTRY_COMPARE(answered(server.requests()).mid(before).join(u'|'), expected.join(u'|'));
}

void TestWebDav::archiveFolders()
{
    DavTestServer server;
    QVERIFY(server.start(freshFolder(QStringLiteral("dav")), m_account));
    FtpSettings settings = settingsFor(server, QStringLiteral("cam.jpg"));
    // The two run times one second apart go through archiveName, and both resulting paths must
    // hold the local picture.
    settings.archivePath = QStringLiteral("archive/%d/%t.jpg");
    const QString local = noiseJpeg(m_dir.filePath(QStringLiteral("Capture1.jpg")), 160, 120, 5);
    const QDateTime first(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QDateTime second = first.addSecs(1);

    QCOMPARE(int(FtpUpload::run(settings, local, nullptr, first).outcome),
             int(FtpUpload::Result::Outcome::Uploaded));
    const FtpUpload::Result result = FtpUpload::run(settings, local, nullptr, second);
    QCOMPARE(int(result.outcome), int(FtpUpload::Result::Outcome::Uploaded));
    QCOMPARE(result.archiveError, QString());
    for (const QDateTime& when : {first, second}) {
        const QString archived = server.root() + u'/' + FtpUpload::archiveName(settings.archivePath, when);
        QCOMPARE(fileBytes(archived), fileBytes(local));
    }
    // Each level made once, by the first run; the second finds them.
    QTRY_COMPARE(answered(server.requests()).filter(QStringLiteral("MKCOL")).size(), 2);
    // Read again after the wait. The parent level must come first, because the server can only
    // create a folder inside one that already exists.
    const QStringList mkcol = answered(server.requests()).filter(QStringLiteral("MKCOL"));
    QVERIFY2(mkcol.at(0).startsWith(QLatin1String("MKCOL /archive/ 201")), qPrintable(mkcol.join(u'|')));
    QVERIFY2(mkcol.at(1).endsWith(QLatin1String("/ 201")), qPrintable(mkcol.join(u'|')));
}

void TestWebDav::refusalIsRecorded_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("words"); // what the history entry says after the context
    // An empty password keeps the account's own. The 403 comes from how the test server treats
    // "locked". The 409 means the "nowhere" folder doesn't exist on the server.
    QTest::newRow("wrong password") << "cam.jpg"
                                    << "wrong-one"
                                    << "PUT cam.jpg.part refusé : HTTP/1.1 401 Unauthorized";
    QTest::newRow("MOVE refused") << "locked/cam.jpg"
                                  << ""
                                  << "MOVE locked/cam.jpg.part refusé : HTTP/1.1 403 Forbidden";
    QTest::newRow("folder missing") << "nowhere/cam.jpg"
                                    << ""
                                    << "PUT nowhere/cam.jpg.part refusé : HTTP/1.1 409 Conflict";
}

void TestWebDav::refusalIsRecorded()
{
    QFETCH(QString, path);
    QFETCH(QString, password);
    QFETCH(QString, words);
    DavTestServer::Options options = m_account;
    options.digest = true;
    DavTestServer server;
    QVERIFY(server.start(freshFolder(QStringLiteral("dav")), options));
    const QString old = noiseJpeg(m_dir.filePath(QStringLiteral("old.jpg")), 160, 120, 8);
    const QString stored = server.root() + u'/' + path;
    // The old picture is put in place only when its folder exists, so the "nowhere" row starts
    // with nothing stored.
    if (QFileInfo(stored).dir().exists()) {
        QVERIFY(QFile::copy(old, stored));
        QFile::setPermissions(stored, QFile::permissions(stored) | QFile::ReadOther | QFile::WriteOther);
    }

    FtpSettings settings = settingsFor(server, path);
    if (!password.isEmpty())
        settings.password = password;
    FtpUploader uploader;
    uploader.setHistoryLog(&m_history);
    uploader.setSettings(settings);
    QSignalSpy failed(&uploader, &FtpUploader::uploadFailed);
    QSignalSpy finished(&uploader, &FtpUploader::runFinished);
    // The count is taken before sending, because the log also holds entries from earlier rows and
    // tests.
    const int before = int(historyMessages(m_history).size());
    uploader.SendFTP(noiseJpeg(m_dir.filePath(QStringLiteral("new.jpg")), 160, 120, 9));
    // Waits up to 30 s for the run to end. It must then have failed exactly once and added exactly
    // one history line: the context followed by the server's status line.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(failed.count(), 1);
    const QStringList added = historyMessages(m_history).mid(before);
    QCOMPARE(added, QStringList{QStringLiteral("Erreur WebDAV : ") + words});
    // The old picture is whole and no temporary file stays behind.
    if (QFileInfo(stored).dir().exists()) {
        QCOMPARE(fileBytes(stored), fileBytes(old));
        // Polled, so a ".part" file that is removed shortly after runFinished still passes.
        QTRY_VERIFY(!QFileInfo::exists(stored + QStringLiteral(".part")));
    }
}

PIXAMOOR_TEST_MAIN(TestWebDav)
#include "tst_webdav.moc"
