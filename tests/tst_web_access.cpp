/*
 * Drives a Web server, started on a system-chosen loopback port, through real clients and raw
 * sockets. The tests check its login and lockout, conditional re-checks of the picture, /metrics
 * and the /view page. Before each test, init() creates a fresh temporary home with a red JPEG in
 * capture slot 2, plus a HistoryLog, Metrics and a Web whose snapshot callback copies the shared
 * State under its mutex. cleanup() tears these down in dependency order. Tests steer the server by
 * editing m_state->snapshot under that mutex or by calling setUsers/setMetricsServed, then compare
 * what curl, a Python scrape script or headless Chromium report.
 */
#include "BuildConfig.h"
#include "ChildProcess.h"
#include "LoopbackSocket.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "model/Metrics.h"
#include "model/PublishSnapshot.h"
#include "net/HttpText.h"
#include "net/ViewerPage.h"
#include "net/Web.h"
#include "net/WebLogin.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The web server's access and extra pages, through real clients on the loopback: the login
// (curl), the re-checks of the picture (curl), /metrics (the Prometheus client's parser) and the
// viewer page (headless Chromium).
namespace {
// In milliseconds, for runToEnd and readToEnd. curl gets its own --max-time of 20 s, so curl gives
// up before this wait does and still leaves output to read.
constexpr int kTimeout = 30000;
const QString kUser = QStringLiteral("anne");
// The space matters: the Chromium test must write it as %20 inside its address.
const QString kPassword = QStringLiteral("s3cret pw");

// Held through a shared_ptr that the Web's snapshot callback captures by value, so the callback
// keeps the State alive on its own. Every change the tests make to snapshot takes mutex, and the
// callback takes it to copy.
struct State
{
    std::mutex mutex;
    PublishSnapshot snapshot;
};

// One curl answer: the status, the header lines (names in lower case) and the body.
struct Answer
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Lowers the asked name to match the lower-cased names curl() stores, and returns the first
    // match. A missing header and an empty one both give an empty array, so has() is needed to
    // tell them apart.
    QByteArray value(const char* name) const
    {
        for (const auto& h : headers)
            if (h.first == QByteArray(name).toLower())
                return h.second;
        return {};
    }
    bool has(const char* name) const
    {
        for (const auto& h : headers)
            if (h.first == QByteArray(name).toLower())
                return true;
        return false;
    }
};

// -s silences progress and -i puts the status line and headers ahead of the body. --noproxy *
// keeps proxy variables from diverting loopback requests. The output is split at the first blank
// line.
Answer curl(const QString& url, const QStringList& extra = {})
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-i"),         QStringLiteral("--noproxy"),
                          QStringLiteral("*"),  QStringLiteral("--max-time"), QStringLiteral("20")};
    arguments << extra << url;
    const Run run = runToEnd(QStringLiteral("curl"), arguments, kTimeout);
    Answer a;
    const qsizetype end = run.out.indexOf("\r\n\r\n");
    // A run that timed out, or output with no header end, gives status 0, which fails every status
    // comparison in the tests.
    if (!run.finished || end < 0)
        return a;
    // Splitting on '\n' leaves the '\r' on each line; trimmed() below removes it.
    const QList<QByteArray> lines = run.out.left(end).split('\n');
    // The status line "HTTP/1.1 401 Unauthorized" splits on spaces into three parts; part 1,
    // "401", becomes the status.
    a.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        a.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    // Skips the four bytes of the blank line separating headers from body.
    a.body = run.out.mid(end + 4);
    return a;
}

// A complete header line for curl's -H. For example, basic("x", "y") base64-encodes "x:y" to give
// "Authorization: Basic eDp5". passedLoginRemembered strips the "Authorization: " prefix to get
// the bare value.
QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64();
}

// An 80×60 image of one colour at quality 80. init() writes jpeg(red) as the capture file, and
// tests compare bodies against a fresh call with the same colour.
QByteArray jpeg(QColor color)
{
    QImage image(80, 60, QImage::Format_RGB888);
    image.fill(color);
    return JpegCodec::encode(image, 80);
}

// /metrics as the Prometheus client's parser reads it.
QJsonObject scrape(int port, const QStringList& login = {})
{
    // Runs the test script with the /metrics address, plus a user and password when given, and
    // parses its stdout as a JSON object. The fields read are "status", "type", "families" (name
    // to type) and "samples" (name with labels to value). On failure it logs stderr and returns an
    // empty object, whose "status" reads as 0.
    const Run run = runToEnd(QStringLiteral("/usr/bin/python3"),
                             QStringList{QStringLiteral(PIXAMOOR_TESTS_DIR "/metrics_scrape.py"),
                                         QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)}
                                 << login,
                             kTimeout);
    if (!run.finished || run.exitCode != 0) {
        qWarning("%s", run.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(run.out).object();
}

// One request as sent, on its own connection; the answer's bytes as they came, to the close.
QByteArray exchange(int port, const QByteArray& request)
{
    // A raw socket, so the test sees the exact bytes the server wrote rather than curl's reading
    // of them. A failed connect gives an empty answer.
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    const QByteArray answer = readToEnd(fd, kTimeout);
    ::close(fd);
    return answer;
}

double sample(const QJsonObject& scraped, const QString& name)
{
    const QJsonValue v = scraped.value(QStringLiteral("samples")).toObject().value(name);
    // A missing sample reads as -1, so a comparison against 0.0 fails instead of passing on an
    // absent series.
    return v.isUndefined() ? -1 : v.toDouble();
}
} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so each
// row gets its own server, home and log.
class TestWebAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void login_data();
    void login();
    void passedLoginRemembered();
    void lockoutAfterTenFailures();
    void clientsLeavingWhileChecked();
    void usersParsed_data();
    void usersParsed();

    void recheck_data();
    void recheck();
    void newPictureGetsNewTag();
    void notModifiedFollowsItsParts_data();
    void notModifiedFollowsItsParts();

    void metricsParsed();
    void metricsSwitchedOff();

    void viewerLanguage_data();
    void viewerLanguage();
    void viewerInChromium_data();
    void viewerInChromium();

private:
    QString url(const QString& path = QStringLiteral("/")) const
    {
        // The port is read back from the server because init() asks for port 0.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_web->boundPort()).arg(path);
    }
    QString capturePath(int slot) const
    {
        // The file the server reads for slot N. init() points snapshot.captureSlot and pathCapture
        // at slot 2.
        return m_dir->filePath(QStringLiteral("Capture/Capture%1.jpg").arg(slot));
    }
    QStringList lockoutEntries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Metrics> m_metrics;
    std::unique_ptr<Web> m_web;
    QByteArray m_hash; // of kPassword, made once
};

void TestWebAccess::initTestCase()
{
    // With the US table loaded, the interface speaks English, which viewerLanguage expects when no
    // French is asked for.
    LoadLanguageTable(QStringLiteral("US"));
    // Made once for the whole run and reused by every test that sets a user. The "$y$" prefix is
    // the crypt form of yescrypt, the same method mkpasswd is asked for in login().
    m_hash = WebLogin::hashPassword(kPassword);
    QVERIFY(m_hash.startsWith("$y$"));
    // Nearly every test talks to the server through curl, so there is no point going on without
    // it.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
}

void TestWebAccess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // ProgramFolder::reset() follows each change of PIXAMOOR_HOME, here and in cleanup(), so the
    // program's folder is looked up under the temporary directory.
    qputenv("PIXAMOOR_HOME", m_dir->path().toLocal8Bit());
    ProgramFolder::reset();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Capture")));
    QFile file(capturePath(2));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpeg(Qt::red));
    file.close();

    m_log = std::make_unique<HistoryLog>();
    m_log->setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
    m_metrics = std::make_unique<Metrics>();
    m_log->setMetrics(m_metrics.get());
    m_state = std::make_shared<State>();
    // The Server header checked in notModifiedFollowsItsParts carries displayVersion "1.0". The
    // trailing slash on pathCapture joins it with the "Capture2.jpg" name.
    m_state->snapshot.live = true;
    m_state->snapshot.captureSlot = 2;
    m_state->snapshot.pathCapture = m_dir->filePath(QStringLiteral("Capture/"));
    m_state->snapshot.displayVersion = QStringLiteral("1.0");
    const std::shared_ptr<State> state = m_state;
    // The lambda captures the shared_ptr rather than this, and returns a copy made under the lock.
    m_web = std::make_unique<Web>([state] {
        std::lock_guard lock(state->mutex);
        return state->snapshot;
    });
    m_web->setHistoryLog(m_log.get());
    // Answers every address with an empty string, so no request waits on a name lookup.
    m_web->setHostLookup([](const QString&) { return QString(); });
    m_web->setMetrics(m_metrics.get());
    // Port 0 lets the system pick a free port; tests read it back through boundPort().
    m_web->setDefaultPort(0);
    m_web->start();
    QVERIFY(m_web->isActive());
}

void TestWebAccess::cleanup()
{
    // The Web goes first, since it holds raw pointers to the log and metrics. The log goes before
    // the metrics it was given through setMetrics. The directory is removed only after nothing
    // writes there.
    m_web.reset();
    m_log.reset();
    m_metrics.reset();
    m_dir.reset();
    qunsetenv("PIXAMOOR_HOME");
    ProgramFolder::reset();
}

QStringList TestWebAccess::lockoutEntries() const
{
    QStringList found;
    // Counts only history lines with the exact lockout wording, so other entries such as picture
    // requests do not disturb the count.
    for (const QString& line : m_log->lines()) {
        if (line.contains(QStringLiteral("refused for 60 s after 10 failed attempts")))
            found << line;
    }
    return found;
}

// --- Login -------------------------------------------------------------------------------------

void TestWebAccess::login_data()
{
    QTest::addColumn<bool>("usersSet");
    QTest::addColumn<QByteArray>("header"); // "" sends none; "mkpasswd" signs in against its hash
    QTest::addColumn<int>("status");

    const QByteArray right = basic(kUser.toUtf8(), kPassword.toUtf8());
    QTest::newRow("no users: open") << false << QByteArray() << 200;
    QTest::newRow("no users: any header ignored") << false << basic("x", "y") << 200;
    QTest::newRow("no header") << true << QByteArray() << 401;
    QTest::newRow("right") << true << right << 200;
    // The scheme name is matched without regard to case.
    QTest::newRow("scheme in lower case") << true << QByteArray(right).replace("Basic", "basic") << 200;
    QTest::newRow("wrong password") << true << basic(kUser.toUtf8(), "S3cret pw") << 401;
    QTest::newRow("unknown user") << true << basic("bob", kPassword.toUtf8()) << 401;
    QTest::newRow("empty password") << true << basic(kUser.toUtf8(), "") << 401;
    QTest::newRow("not base64") << true << QByteArray("Authorization: Basic %%%not*base64") << 401;
    // Valid base64 of a bare name with no ':' between user and password.
    QTest::newRow("no colon") << true << ("Authorization: Basic " + kUser.toUtf8().toBase64()) << 401;
    QTest::newRow("nothing after the scheme") << true << QByteArray("Authorization: Basic") << 401;
    QTest::newRow("another scheme") << true << QByteArray("Authorization: Bearer abc.def") << 401;
    // 5 KiB still fits under the header limit, so it reaches the login check and fails as a wrong
    // password.
    QTest::newRow("password of 5 KB") << true << basic(kUser.toUtf8(), QByteArray(5 * 1024, 'p')) << 401;
    // Past the parser's 8 KiB of header: refused before any login is looked at.
    QTest::newRow("password of 10 KB") << true << basic(kUser.toUtf8(), QByteArray(10 * 1024, 'p')) << 400;
    // A marker: the test body swaps it for a login against a hash made by mkpasswd.
    QTest::newRow("hash from mkpasswd") << true << QByteArray("mkpasswd") << 200;
}

void TestWebAccess::login()
{
    QFETCH(bool, usersSet);
    QFETCH(QByteArray, header);
    QFETCH(int, status);

    QList<WebLogin::User> users;
    // Makes a hash with the system tool and feeds it to parseUsers as "carl:<hash>". No entry may
    // be bad, and the password must then sign carl in, so hashes from outside the program are
    // accepted.
    if (header == "mkpasswd") {
        const QString mkpasswd = QStandardPaths::findExecutable(QStringLiteral("mkpasswd"));
        if (mkpasswd.isEmpty())
            QSKIP("mkpasswd (Debian package whois) is not installed");
        const Run made =
            runToEnd(mkpasswd, {QStringLiteral("-m"), QStringLiteral("yescrypt"), kPassword}, kTimeout);
        QVERIFY(made.finished && made.exitCode == 0);
        const WebLogin::Users parsed =
            WebLogin::parseUsers(QStringLiteral("carl:") + QString::fromLatin1(made.out.trimmed()));
        QCOMPARE(parsed.bad, QStringList());
        users = parsed.users;
        header = basic("carl", kPassword.toUtf8());
    } else if (usersSet) {
        // Otherwise only anne with the hash from initTestCase. With usersSet false the list stays
        // empty, which leaves the server open to all.
        users << WebLogin::User{kUser, m_hash};
    }
    m_web->setUsers(users);

    const QStringList extra =
        header.isEmpty() ? QStringList() : QStringList{QStringLiteral("-H"), QString::fromUtf8(header)};
    // Any path and query string serve the picture, so a 200 here must carry the red JPEG.
    const Answer answer = curl(url(QStringLiteral("/any/path?x=1")), extra);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.value("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(answer.body, jpeg(Qt::red));
    } else if (status == 401) {
        // Each refusal names the Basic scheme, the realm and UTF-8 as the charset, and has an
        // empty body.
        QCOMPARE(answer.value("WWW-Authenticate"), QByteArray("Basic realm=\"Pixamoor\", charset=\"UTF-8\""));
        QVERIFY(answer.body.isEmpty());
    }
    // The server goes on answering.
    m_web->setUsers({});
    // With the users cleared again the next request is open, which shows a refused or oversized
    // request did not stop the server.
    QCOMPARE(curl(url()).status, 200);
}

void TestWebAccess::passedLoginRemembered()
{
    // A header that passed is taken at once the next time; the password is not hashed again.
    WebLogin login(1);
    login.setUsers({WebLogin::User{kUser, m_hash}});
    // check() takes the header's value alone, so the "Authorization: " prefix is cut off.
    const QByteArray header = basic(kUser.toUtf8(), kPassword.toUtf8()).mid(int(strlen("Authorization: ")));
    // Atomic because done may be called away from the test's thread while QTRY_COMPARE polls.
    std::atomic<int> verdict{-1};
    const auto done = [&verdict](WebLogin::Verdict v) { verdict = int(v); };
    // Pending means the password is being checked and done will report the verdict.
    QCOMPARE(login.check(QStringLiteral("10.0.0.1"), header.toStdString(), done), WebLogin::Verdict::Pending);
    QTRY_COMPARE(verdict.load(), int(WebLogin::Verdict::Allowed));
    // A different address gets Allowed at once, so what is remembered is the header, not the
    // address.
    QCOMPARE(login.check(QStringLiteral("10.0.0.2"), header.toStdString(), done), WebLogin::Verdict::Allowed);
    // A wrong one is never remembered, and new users forget what passed.
    const QByteArray wrong = basic(kUser.toUtf8(), "nope").mid(int(strlen("Authorization: ")));
    verdict = -1;
    QCOMPARE(login.check(QStringLiteral("10.0.0.1"), wrong.toStdString(), done), WebLogin::Verdict::Pending);
    QTRY_COMPARE(verdict.load(), int(WebLogin::Verdict::Denied));
    // Pending again, not Denied at once: the refused header was not stored.
    QCOMPARE(login.check(QStringLiteral("10.0.0.1"), wrong.toStdString(), done), WebLogin::Verdict::Pending);
    // Waits for every pending check before changing users and before returning, since done writes
    // to verdict, a local of this function.
    login.waitIdle();
    login.setUsers({WebLogin::User{kUser, m_hash}});
    // Pending after setUsers shows the remembered header was dropped along with the old users.
    QCOMPARE(login.check(QStringLiteral("10.0.0.1"), header.toStdString(), done), WebLogin::Verdict::Pending);
    login.waitIdle();
}

void TestWebAccess::lockoutAfterTenFailures()
{
    m_web->setUsers({WebLogin::User{kUser, m_hash}});
    const QStringList wrong{QStringLiteral("-H"), QString::fromUtf8(basic(kUser.toUtf8(), "guess"))};
    const QStringList right{QStringLiteral("-H"),
                            QString::fromUtf8(basic(kUser.toUtf8(), kPassword.toUtf8()))};
    // A browser's first request without a header is no failure.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(curl(url()).status, 401);
    for (int i = 0; i < WebLogin::kFailures; ++i)
        QCOMPARE(curl(url(), wrong).status, 401);
    // Locked out: the right password too, for a minute.
    const Answer locked = curl(url(), right);
    QCOMPARE(locked.status, 429);
    QCOMPARE(locked.value("Retry-After"), QByteArray("60"));
    QCOMPARE(curl(url(), wrong).status, 429);
    // Another address is not.
    const Answer other = curl(QStringLiteral("http://[::1]:%1/").arg(m_web->boundPort()), right);
    QCOMPARE(other.status, 200);
    // One history entry for the lockout, however many refusals follow.
    QTRY_COMPARE(lockoutEntries().size(), 1);
    QVERIFY(lockoutEntries().first().contains(QStringLiteral("127.0.0.1")));
    QCOMPARE(curl(url(), wrong).status, 429);
    // Lets pending events run, so a second entry would already have been written if one were
    // coming.
    QTest::qWait(0);
    QCOMPARE(lockoutEntries().size(), 1);
    // Three 429 answers so far: the right password, the wrong one, and the wrong one after the
    // history check.
    QCOMPARE(m_metrics->answers(Metrics::Status::TooMany), quint64(3));
}

void TestWebAccess::clientsLeavingWhileChecked()
{
    // Clients that send their password and go before the verdict: the verdict finds no
    // connection, and the server answers the next client as usual.
    m_web->setUsers({WebLogin::User{kUser, m_hash}});
    const QByteArray request =
        "GET / HTTP/1.1\r\nHost: cam\r\n" + basic(kUser.toUtf8(), kPassword.toUtf8() + "x") + "\r\n\r\n";
    // Each client closes right after sending, while its password is still being checked.
    for (int i = 0; i < 8; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        QVERIFY(fd >= 0);
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                 ssize_t(request.size()));
        ::close(fd);
    }
    const QStringList right{QStringLiteral("-H"),
                            QString::fromUtf8(basic(kUser.toUtf8(), kPassword.toUtf8()))};
    // All eight connections must be gone before the next request is sent.
    QTRY_COMPARE(m_web->connectionCount(), 0);
    // Eight failures: not yet locked out.
    QCOMPARE(curl(url(), right).status, 200);
    // And the server stops with checks under way.
    for (int i = 0; i < 4; ++i) {
        const int fd = connectLoopback(m_web->boundPort());
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        ::close(fd);
    }
    m_web->stop();
    QVERIFY(!m_web->isActive());
}

void TestWebAccess::usersParsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("bad");
    const QString hash = QString::fromLatin1(m_hash);
    // The text holds "name:hash" entries separated by any blanks. Empty or blank text gives no
    // users and nothing bad.
    QTest::newRow("empty") << QString() << QStringList() << QStringList();
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList() << QStringList();
    QTest::newRow("two, any blanks") << QStringLiteral(" anne:%1 \t bob:%1 ").arg(hash)
                                     << QStringList{QStringLiteral("anne"), QStringLiteral("bob")}
                                     << QStringList();
    QTest::newRow("md5-crypt accepted") << QStringLiteral("old:$1$saltsalt$qjXMvbEw8oaL.CzflDugX/")
                                        << QStringList{QStringLiteral("old")} << QStringList();
    // Bad entries are named by their user name. One with no name is named "#" plus its 1-based
    // position: ":hash" is the third entry, hence "#3". "cut" is a real hash with its last five
    // characters removed.
    QTest::newRow("bad ones named, good kept")
        << QStringLiteral("anne:%1 nohash: :%1 plain:secret cut:%2 star:*")
               .arg(hash, hash.left(hash.size() - 5))
        << QStringList{QStringLiteral("anne")}
        << QStringList{QStringLiteral("nohash"), QStringLiteral("#3"), QStringLiteral("plain"),
                       QStringLiteral("cut"), QStringLiteral("star")};
    // crypt(3) takes costs of hours: the list is read at start and each login would wait for them.
    QTest::newRow("costs of hours refused, cheap ones kept")
        << QStringLiteral(
               "fast:$2b$04$MJ7Ywd9d/b2Kkm5/oODsNe57qY3BXkLxItdoWxlk3C2DAMCDEQWWy "
               "sha:$6$rounds=1000$5mANY97d5McuP2m.$SvznQ2OGh8xDcsqWqr61sSJKm.URvHuG7DIKgG9a.q9KXZ41BQ9ITi2"
               "LoEGlntWI3I6nL.kdr7DkXDJTaFvnx/ "
               "slow:$2b$31$l7PzSgIqLDELZP0D2TRw9.57qY3BXkLxItdoWxlk3C2DAMCDEQWWy "
               "heavy:$y$jFT$f/ngQSFHAtJPxa2h7t6PE0$XVYhbqyHQjJT4je/l0V1Ef1A5lEnOuHfLzYVIqrh5Y9 "
               "long:$6$rounds=999999999$5mANY97d5McuP2m.$SvznQ2OGh8xDcsqWqr61sSJKm.URvHuG7DIKgG9a.q9"
               "KXZ41BQ9ITi2LoEGlntWI3I6nL.kdr7DkXDJTaFvnx/")
        << QStringList{QStringLiteral("fast"), QStringLiteral("sha")}
        << QStringList{QStringLiteral("slow"), QStringLiteral("heavy"), QStringLiteral("long")};
    // A single entry with no colon has no name to give, so it is reported by position as "#1".
    QTest::newRow("no colon at all") << QStringLiteral("justaname") << QStringList()
                                     << QStringList{QStringLiteral("#1")};
}

void TestWebAccess::usersParsed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, bad);
    const WebLogin::Users parsed = WebLogin::parseUsers(text);
    QStringList got;
    for (const WebLogin::User& user : parsed.users)
        got << user.name;
    QCOMPARE(got, names);
    QCOMPARE(parsed.bad, bad);
    // What was kept signs in.
    for (const WebLogin::User& user : parsed.users) {
        if (user.hash == m_hash)
            QVERIFY(WebLogin::matches(kPassword.toUtf8(), user.hash));
    }
}

// --- Re-checks ---------------------------------------------------------------------------------

void TestWebAccess::recheck_data()
{
    QTest::addColumn<QString>("ifNoneMatch"); // @ is the first answer's tag
    QTest::addColumn<int>("ifModifiedSince"); // seconds from the first answer's Date; 0: none
    QTest::addColumn<int>("status");
    // '@' stands for the first answer's tag, quotes included. '#' stands for the tag with its
    // quotes stripped, which must not match.
    QTest::newRow("same tag") << QStringLiteral("@") << 0 << 304;
    QTest::newRow("in a list") << QStringLiteral("\"other\", @") << 0 << 304;
    QTest::newRow("weak") << QStringLiteral("W/@") << 0 << 304;
    QTest::newRow("any") << QStringLiteral("*") << 0 << 304;
    QTest::newRow("another tag") << QStringLiteral("\"other\"") << 0 << 200;
    QTest::newRow("unquoted tag") << QStringLiteral("#") << 0 << 200;
    // Dates are relative to the first answer's Date header: one second after it means not
    // modified, an hour before it means the picture is newer.
    QTest::newRow("since the first answer") << QString() << 1 << 304;
    QTest::newRow("since long before the picture") << QString() << -3600 << 200;
    // With both headers sent, a non-matching If-None-Match decides, even though the date alone
    // would give 304.
    QTest::newRow("a tag that differs wins over the date") << QStringLiteral("\"other\"") << 1 << 200;
}

void TestWebAccess::recheck()
{
    QFETCH(QString, ifNoneMatch);
    QFETCH(int, ifModifiedSince);
    QFETCH(int, status);

    // The first request is for "/" and the re-check is for "/cam.jpg", so the tag must be the same
    // for every path that serves the picture.
    const Answer first = curl(url());
    QCOMPARE(first.status, 200);
    const QByteArray tag = first.value("ETag");
    // A strong tag: quoted and not empty.
    QVERIFY(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 2);
    QCOMPARE(first.value("Cache-Control"), QByteArray("no-cache"));

    QStringList extra;
    if (!ifNoneMatch.isEmpty()) {
        QString value = ifNoneMatch;
        // Replaces '@' with the quoted tag and '#' with the tag minus its first and last
        // characters.
        value.replace(u'@', QString::fromLatin1(tag))
            .replace(u'#', QString::fromLatin1(tag.mid(1, tag.size() - 2)));
        extra << QStringLiteral("-H") << QStringLiteral("If-None-Match: ") + value;
    }
    if (ifModifiedSince != 0) {
        // The first answer's Date is parsed, moved by the row's seconds and formatted back as an
        // HTTP date.
        const std::optional<std::time_t> date = HttpText::parseDate(first.value("Date").toStdString());
        QVERIFY(date);
        extra << QStringLiteral("-H")
              << QStringLiteral("If-Modified-Since: ") +
                     QString::fromLatin1(HttpText::date(*date + ifModifiedSince));
    }
    const Answer again = curl(url(QStringLiteral("/cam.jpg")), extra);
    QCOMPARE(again.status, status);
    // A 304 carries the same ETag as the full answer, and so does a 200.
    QCOMPARE(again.value("ETag"), tag);
    QVERIFY(again.has("Date"));
    if (status == 304) {
        QVERIFY(again.body.isEmpty());
        // A 304 sends no body and no Content-Length, and closes the connection.
        QVERIFY(!again.has("Content-Length"));
        QCOMPARE(again.value("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(again.value("Connection"), QByteArray("close"));
    } else {
        QCOMPARE(again.body, jpeg(Qt::red));
    }
    // Recorded as any request for the picture.
    QTRY_COMPARE(m_log->lines().size(), 2);
}

void TestWebAccess::newPictureGetsNewTag()
{
    // The cycle's pictures from memory, then the same file rewritten: each new picture a new tag.
    const auto handOver = [this](const QByteArray& bytes, qint64 time) {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.picture = bytes;
        m_state->snapshot.pictureFile = capturePath(2);
        m_state->snapshot.pictureTime = time;
        ++m_state->snapshot.pictureSequence;
    };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    handOver(jpeg(Qt::green), now);
    const Answer first = curl(url());
    QCOMPARE(first.body, jpeg(Qt::green));
    const QStringList again{QStringLiteral("-H"),
                            QStringLiteral("If-None-Match: ") + QString::fromLatin1(first.value("ETag"))};
    // Before any change the tag matches, so the re-check gets 304.
    QCOMPARE(curl(url(), again).status, 304);

    // The same size and the same millisecond: still another picture.
    handOver(jpeg(Qt::blue), now);
    const Answer second = curl(url(), again);
    QCOMPARE(second.status, 200);
    QCOMPARE(second.body, jpeg(Qt::blue));
    QVERIFY(second.value("ETag") != first.value("ETag"));

    // A file written anew by another run: its tag follows the file.
    {
        // With no picture in memory and no pictureFile, the server falls back to the capture file
        // in slot 2: the red JPEG from init().
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.picture = QByteArray();
        m_state->snapshot.pictureFile.clear();
    }
    const Answer fromFile = curl(url());
    QCOMPARE(fromFile.body, jpeg(Qt::red));
    const QStringList fileAgain{QStringLiteral("-H"), QStringLiteral("If-None-Match: ") +
                                                          QString::fromLatin1(fromFile.value("ETag"))};
    QCOMPARE(curl(url(), fileAgain).status, 304);
    // The new file is written beside the old one and renamed over it, so Capture2.jpg is replaced
    // in one step. The tag taken from the old file must then no longer match.
    const QString temporary = capturePath(2) + QStringLiteral(".new");
    QFile file(temporary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpeg(Qt::yellow));
    file.close();
    QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(capturePath(2)).constData()) == 0);
    const Answer replaced = curl(url(), fileAgain);
    QCOMPARE(replaced.status, 200);
    QCOMPARE(replaced.body, jpeg(Qt::yellow));
}

void TestWebAccess::notModifiedFollowsItsParts_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing") << QString();
    QTest::newRow("Freq") << QStringLiteral("freq");
    QTest::newRow("a new picture") << QStringLiteral("picture");
    QTest::newRow("the version") << QStringLiteral("version");
}

void TestWebAccess::notModifiedFollowsItsParts()
{
    // The 304 answer byte for byte, before and right after one of its parts changed: within the
    // same second, on whichever loop takes the request.
    QFETCH(QString, change);
    // Gives every hand-over a fresh time and a new sequence number, like newPictureGetsNewTag.
    const auto handOver = [this](QColor color) {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.picture = jpeg(color);
        m_state->snapshot.pictureFile = capturePath(2);
        m_state->snapshot.pictureTime = QDateTime::currentMSecsSinceEpoch();
        ++m_state->snapshot.pictureSequence;
    };
    handOver(Qt::green);
    // Fetches the current tag with curl, then sends six raw conditional requests. Each answer is
    // compared byte for byte with the 304 it should be, built from the Date in the answer itself.
    // An empty return means all six matched; otherwise the message holds both versions.
    const auto check = [this](int refresh, const QByteArray& version) {
        const QByteArray tag = curl(url()).value("ETag");
        if (tag.isEmpty())
            return QStringLiteral("no tag");
        for (int i = 0; i < 6; ++i) {
            const QByteArray answer =
                exchange(m_web->boundPort(), "GET / HTTP/1.1\r\nHost: cam\r\nIf-None-Match: " + tag +
                                                 "\r\nConnection: close\r\n\r\n");
            // If "Date: " were missing, indexOf gives -1 and the offset becomes 5, so the
            // comparison below fails rather than passing.
            const qsizetype date = answer.indexOf("Date: ") + 6;
            // 29 characters is the length of the fixed HTTP date form "Sun, 06 Nov 1994 08:49:37
            // GMT". parseDate below also rejects a date of the right length that does not parse.
            const QByteArray expected = "HTTP/1.1 304 Not Modified\r\nDate: " + answer.mid(date, 29) +
                                        "\r\nRefresh: " + QByteArray::number(refresh) +
                                        "\r\nExpires: 0\r\nServer: WebCam Pixamoor " + version + " PRE " +
                                        HttpText::makerHost().toLatin1() + "\r\nETag: " + tag +
                                        "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
            if (answer != expected || !HttpText::parseDate(answer.mid(date, 29).toStdString()))
                return QStringLiteral("got %1, expected %2")
                    .arg(QString::fromLatin1(answer), QString::fromLatin1(expected));
        }
        return QString();
    };
    // Before any change: Refresh 10, since freq was never set, and version "1.0" from init().
    QCOMPARE(check(10, "1.0"), QString());

    int refresh = 10;
    QByteArray version = "1.0";
    if (change == QLatin1String("freq")) {
        std::lock_guard lock(m_state->mutex);
        // Sets snapshot.freq and the expected Refresh to 42 in one statement.
        m_state->snapshot.freq = refresh = 42;
    } else if (change == QLatin1String("picture")) {
        handOver(Qt::blue);
    } else if (change == QLatin1String("version")) {
        std::lock_guard lock(m_state->mutex);
        m_state->snapshot.displayVersion = QStringLiteral("2.5");
        version = "2.5";
    }
    // Checked straight after the change, within the same second, so the answer must follow the new
    // snapshot at once.
    QCOMPARE(check(refresh, version), QString());
}

// --- Metrics -----------------------------------------------------------------------------------

void TestWebAccess::metricsParsed()
{
    const int port = m_web->boundPort();
    const QJsonObject before = scrape(port);
    // This media type is the one the Prometheus text format 0.0.4 uses.
    QCOMPARE(before.value(QStringLiteral("status")).toInt(), 200);
    QCOMPARE(before.value(QStringLiteral("type")).toString(),
             QStringLiteral("text/plain; version=0.0.4; charset=utf-8"));
    const QJsonObject families = before.value(QStringLiteral("families")).toObject();
    QCOMPARE(families.value(QStringLiteral("pixamoor_captures")).toString(), QStringLiteral("counter"));
    QCOMPARE(families.value(QStringLiteral("pixamoor_capture_seconds")).toString(),
             QStringLiteral("summary"));
    QCOMPARE(families.value(QStringLiteral("pixamoor_camera_connected")).toString(), QStringLiteral("gauge"));
    QCOMPARE(families.value(QStringLiteral("pixamoor_web_open_connections")).toString(),
             QStringLiteral("gauge"));
    for (const char* name : {"pixamoor_uploads", "pixamoor_web_answers", "pixamoor_web_sent_bytes",
                             "pixamoor_stream_frames_encoded", "pixamoor_history_entries"})
        QCOMPARE(families.value(QString::fromLatin1(name)).toString(), QStringLiteral("counter"));
    const QString ok = QStringLiteral("pixamoor_web_answers_total{status=200}");
    const QString notModified = QStringLiteral("pixamoor_web_answers_total{status=304}");
    const QString bytes = QStringLiteral("pixamoor_web_sent_bytes_total{}");
    const QString history = QStringLiteral("pixamoor_history_entries_total{}");
    // This scrape is counted once it is out; the open connection is its own.
    QCOMPARE(sample(before, QStringLiteral("pixamoor_web_open_connections{}")), 1.0);
    // Zero, because this scrape's own 200 is counted only once its answer has been sent.
    QCOMPARE(sample(before, ok), 0.0);
    QCOMPARE(sample(before, QStringLiteral("pixamoor_uploads_total{protocol=sftp,result=error}")), 0.0);

    // Events happen: a picture, a re-check, a capture, an upload, a stream frame.
    const Answer picture = curl(url());
    const QStringList again{QStringLiteral("-H"),
                            QStringLiteral("If-None-Match: ") + QString::fromLatin1(picture.value("ETag"))};
    QCOMPARE(curl(url(), again).status, 304);
    QTRY_COMPARE(m_log->lines().size(), 2);
    // Calls Metrics directly, standing for a capture, a failed SFTP upload and a picture made: 250
    // ms appears as 0.25 seconds in the capture sum.
    m_metrics->captured(std::chrono::milliseconds(250));
    m_metrics->uploaded(Metrics::Protocol::Sftp, false, std::chrono::seconds(2));
    // 1700000000500 ms is shown as 1700000000.5 in the timestamp gauge.
    m_metrics->pictureMade(1700000000500);

    const QJsonObject after = scrape(port);
    QCOMPARE(sample(after, ok), 2.0); // the first scrape and the picture
    QCOMPARE(sample(after, notModified), 1.0);
    // At least the picture's body more than before; the headers and the first scrape make up the
    // rest.
    QVERIFY(sample(after, bytes) >= sample(before, bytes) + picture.body.size());
    // Two history entries were added: the picture request and its 304.
    QCOMPARE(sample(after, history), sample(before, history) + 2);
    QCOMPARE(sample(after, QStringLiteral("pixamoor_captures_total{}")), 1.0);
    QCOMPARE(sample(after, QStringLiteral("pixamoor_capture_seconds_sum{}")), 0.25);
    QCOMPARE(sample(after, QStringLiteral("pixamoor_uploads_total{protocol=sftp,result=error}")), 1.0);
    QCOMPARE(sample(after, QStringLiteral("pixamoor_upload_seconds_count{}")), 1.0);
    QCOMPARE(sample(after, QStringLiteral("pixamoor_last_picture_timestamp_seconds{}")), 1700000000.5);

    // Behind the login when one is set.
    m_web->setUsers({WebLogin::User{kUser, m_hash}});
    // With a user set, /metrics is behind the login like the picture.
    QCOMPARE(scrape(port).value(QStringLiteral("status")).toInt(), 401);
    const QJsonObject signedIn = scrape(port, {kUser, kPassword});
    QCOMPARE(signedIn.value(QStringLiteral("status")).toInt(), 200);
    // The unauthenticated scrape just before gave the one 401.
    QCOMPARE(sample(signedIn, QStringLiteral("pixamoor_web_answers_total{status=401}")), 1.0);
}

void TestWebAccess::metricsSwitchedOff()
{
    // Then /metrics is a path like any other: the picture.
    m_web->setMetricsServed(false);
    const Answer answer = curl(url(QStringLiteral("/metrics")));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.value("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(answer.body, jpeg(Qt::red));
    // Switched back on, the same path answers with the metrics text again.
    m_web->setMetricsServed(true);
    QCOMPARE(curl(url(QStringLiteral("/metrics"))).value("Content-Type"),
             QByteArray("text/plain; version=0.0.4; charset=utf-8"));
}

// --- Viewer page -------------------------------------------------------------------------------

void TestWebAccess::viewerLanguage_data()
{
    QTest::addColumn<QByteArray>("acceptLanguage"); // "-": none sent
    QTest::addColumn<bool>("french");
    // The interface speaks English in this test.
    QTest::newRow("none: the interface's") << QByteArray("-") << false;
    QTest::newRow("French") << QByteArray("fr") << true;
    QTest::newRow("regional French") << QByteArray("fr-CH, de;q=0.9") << true;
    QTest::newRow("English first") << QByteArray("en-GB,en;q=0.9,fr;q=0.8") << false;
    // The q weights decide: fr at 0.7 beats en at 0.3, even though en comes first.
    QTest::newRow("by weight, not order") << QByteArray("en;q=0.3, fr;q=0.7") << true;
    QTest::newRow("neither: the interface's") << QByteArray("de-DE, es;q=0.5") << false;
    // A q of 0 means not acceptable, so French is out and German is not offered, leaving the
    // interface's English.
    QTest::newRow("refused French") << QByteArray("fr;q=0, de") << false;
    // Malformed entries fall back to the interface's language rather than failing the request.
    QTest::newRow("garbage") << QByteArray(";;,q=,fr;q=abc") << false;
}

void TestWebAccess::viewerLanguage()
{
    QFETCH(QByteArray, acceptLanguage);
    QFETCH(bool, french);
    QStringList extra;
    if (acceptLanguage != "-")
        extra << QStringLiteral("-H")
              << QStringLiteral("Accept-Language: ") + QString::fromLatin1(acceptLanguage);
    const Answer answer = curl(url(QStringLiteral("/view")), extra);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.value("Content-Type"), QByteArray("text/html; charset=utf-8"));
    // The declared length must match the body curl received.
    QCOMPARE(answer.value("Content-Length"), QByteArray::number(answer.body.size()));
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(
        page.contains(french ? QStringLiteral("<html lang=\"fr\">") : QStringLiteral("<html lang=\"en\">")));
    QVERIFY(page.contains(french ? QStringLiteral("Vidéo en direct") : QStringLiteral("Live stream")));
    // A viewport meta tag, so the page fits small screens.
    QVERIFY(page.contains(QStringLiteral("name=\"viewport\"")));
    // Nothing from outside this server.
    QVERIFY(!page.contains(QStringLiteral("http://")) && !page.contains(QStringLiteral("https://")));
    // Not a request for the picture: nothing recorded.
    QTest::qWait(0);
    QCOMPARE(m_log->lines().size(), 0);
}

void TestWebAccess::viewerInChromium_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("taken");
    // The button label expected in the rendered page, and the start of the caption shown under the
    // picture.
    QTest::newRow("French") << QStringLiteral("fr-FR,fr") << QStringLiteral("Vidéo en direct")
                            << QStringLiteral("Image de ");
    QTest::newRow("English") << QStringLiteral("en-US,en") << QStringLiteral("Live stream")
                             << QStringLiteral("Picture of ");
}

void TestWebAccess::viewerInChromium()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QString, taken);
    // Skipped where the browser is not installed, like mkpasswd in login().
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed");
    // Behind the login, as a user would have it; the browser sends what the address carries.
    m_web->setUsers({WebLogin::User{kUser, m_hash}});
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    // The password's space is written as %20. The browser sends these credentials as Basic auth,
    // because the login is set just above.
    const QString address = QStringLiteral("http://%1:%2@127.0.0.1:%3/view")
                                .arg(kUser, QStringLiteral("s3cret%20pw"))
                                .arg(m_web->boundPort());
    // A throwaway profile and no background services keep the run isolated. The virtual time
    // budget lets the page's scripts run for 8000 ms of virtual time before the DOM is taken.
    QStringList arguments{
        QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--disable-default-apps"),
        // Every name but the loopback's fails at once: no query leaves the machine.
        QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
        QStringLiteral("--lang=") + language.section(u',', 0, 0), QStringLiteral("--accept-lang=") + language,
        QStringLiteral("--virtual-time-budget=8000"), QStringLiteral("--window-size=420,600")};
    // HOME points at the profile directory. LANGUAGE is the first tag with '-' turned into '_',
    // for example "fr-FR" becomes "fr_FR".
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile.path());
    env.insert(QStringLiteral("LANGUAGE"), language.section(u',', 0, 0).replace(u'-', u'_'));

    // --dump-dom prints the page as it stands after its scripts ran, allowing up to 90 s.
    const Run dom =
        runToEnd(chromium, QStringList(arguments) << QStringLiteral("--dump-dom") << address, 90000, env);
    // On a timeout the last 2000 characters of the browser's stderr explain why.
    QVERIFY2(dom.finished, dom.err.right(2000).constData());
    const QString page = QString::fromUtf8(dom.out);
    QVERIFY2(page.contains(button), qPrintable(page.left(3000)));
    // The picture came in through the script and is shown, with its time.
    QVERIFY2(page.contains(QRegularExpression(QStringLiteral("<img id=\"picture\"[^>]* src=\"blob:"))),
             qPrintable(page.left(3000)));
    QVERIFY2(page.contains(QStringLiteral("<span id=\"time\">") + taken), qPrintable(page.left(3000)));

    // A picture to look at: PIXAMOOR_SCREENSHOTS names a folder to keep it in.
    const QString shots = qEnvironmentVariable("PIXAMOOR_SCREENSHOTS");
    if (!shots.isEmpty()) {
        // One file per language, named from the first two letters: view-fr.png or view-en.png.
        const QString file = QDir(shots).filePath(QStringLiteral("view-%1.png").arg(language.left(2)));
        const Run shot =
            runToEnd(chromium, QStringList(arguments) << QStringLiteral("--screenshot=") + file << address,
                     90000, env);
        QVERIFY(shot.finished);
        QVERIFY(QFile::exists(file));
    }
}

// Runs the tests under a QCoreApplication, since none of them needs a window.
QTEST_GUILESS_MAIN(TestWebAccess)
#include "tst_web_access.moc"
