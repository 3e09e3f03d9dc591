/*
 * Tests the update check end to end: comparing version strings, deciding when a scheduled check is
 * due, parsing the server's answer, fetching it over HTTP with a size cap, and the MajWeb
 * controller that runs a check, shows message boxes and rewrites the stored address. Most tests
 * put files on a LocalHttpServer started once per run, build a fresh Window through makeWindow,
 * start a check and wait on MajWeb::terminated, whose argument is an UpdateOutcome. Every MajWeb's
 * clock is pinned to kNow and every LastCheck starts at kLongAgo, so a check that got an answer
 * can be told from one that did not by comparing LastCheck exactly. A fresh UrlCatcher per test
 * collects any page the code would open in a browser. Raw QTcpServers script the cases the file
 * server cannot give: a redirect to a local file, a redirect loop and a server that never answers.
 */
#include "LocalHttpServer.h"
#include "TestMain.h"
#include "UrlCatcher.h"

#include "app/Services.h"
#include "intl/Language.h"
#include "model/Settings.h"
#include "net/UpdateAnswer.h"
#include "net/UpdateCheck.h"
#include "net/UpdateFetch.h"
#include "net/UpdateSchedule.h"
#include "net/VersionCompare.h"
#include "net/gui/MajWeb.h"
#include "platform/MakerSite.h"
#include "platform/gui/MessageBoxes.h"

#include <QAction>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <future>
#include <memory>

namespace {
const QString kRunning = QStringLiteral("0.9.1.26");
// Fixed present time handed both to UpdateSchedule::due and to each MajWeb's clock, so a check
// that got an answer stores exactly this value in LastCheck.
const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0, 0));
// Starting LastCheck of every window; it lies about 348 days before kNow, so any schedule is due,
// and a check that failed or got an empty body must leave this exact value behind.
const QDateTime kLongAgo(QDate(2026, 1, 2), QTime(3, 4, 5));

using Kind = UpdateOutcome::Kind;

// A closed port: nothing listens there any more.
int closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port; once the server closes, a connection to that port
    // is refused, which gives a quick network failure.
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// Answers every request with one fixed response, whatever was asked.
class CannedServer : public QTcpServer
{
public:
    // Each accepted socket gets its own readyRead handler; once a read contains the blank line
    // that ends the request headers, the request is counted, the one fixed response is written and
    // the connection is closed.
    explicit CannedServer(QByteArray response) : m_response(std::move(response))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them all.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The socket is the context object, so the handler is dropped together with the
                // socket.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Only requests whose headers have arrived are counted; redirectsEndAfterTen
                    // compares this count with 1 + 10.
                    ++m_requests;
                    socket->write(m_response);
                    // Closing after each response means a client that follows a redirect opens a
                    // new connection, so every hop arrives as a request of its own.
                    socket->disconnectFromHost();
                });
                // Sockets are freed once the peer is gone, so a server that takes many hops does
                // not pile them up.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Read on the test's thread while the handlers also run there, through its event loop, so no
    // locking is needed.
    int requests() const { return m_requests; }

private:
    QByteArray m_response;
    int m_requests = 0;
};
} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void schedule_data();
    void schedule();
    void parseAnswer_data();
    void parseAnswer();
    void fetchKeepsFirst2048Bytes_data();
    void fetchKeepsFirst2048Bytes();
    void answers_data();
    void answers();
    void movedAddressIsCheckedAgain();
    void declinedDownloadOpensNothing();
    void scheduledFailureStillShowsError();
    void scheduleStartsSilentCheck();
    void destroyedWhileWaiting();
    void onlyWebAddresses_data();
    void onlyWebAddresses();
    void movesEndAfterThree();
    void redirectsEndAfterTen();
    void defaultServicesStayLocal();

private:
    // Everything one MajWeb needs, made by makeWindow; the widget is the parent of the action and
    // of the MajWeb, so resetting the unique_ptr deletes them, which destroyedWhileWaiting relies
    // on.
    struct Window
    {
        std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
        // The action's enabled state is how the tests see whether a check is running: disabled
        // from start to terminated.
        QAction* action = new QAction(QStringLiteral("aMajWeb"), widget.get());
        // MajWeb reads and writes these settings through UpdateSettingsAccess::of, so the tests
        // can check UrlUpdate and LastCheck straight on this member.
        Settings settings;
        MajWeb* majWeb = nullptr;
    };
    // Builds a window whose stored address is url, whose LastCheck is kLongAgo and whose MajWeb
    // sees kNow as the time.
    std::unique_ptr<Window> makeWindow(const QString& url);

    // One server for the whole run: put(name, body) serves a file, url(name) gives its address and
    // base() the root that the answers splice into their URL entries.
    LocalHttpServer m_http;
    // Recreated before each test and dropped after it, so opened holds only the pages opened
    // during that test.
    std::unique_ptr<UrlCatcher> m_urls;
};

void TestUpdateCheck::initTestCase()
{
    // The expected box texts below are built with Msg and MsgFmt from this same table, so the
    // comparisons hold whatever the table says.
    LoadLanguageTable(QStringLiteral("FR"));
    // A failure here stops the whole run, since every network test needs the server.
    QVERIFY(m_http.start());
}

void TestUpdateCheck::init()
{
    m_urls = std::make_unique<UrlCatcher>();
}

void TestUpdateCheck::cleanup()
{
    m_urls.reset();
}

std::unique_ptr<TestUpdateCheck::Window> TestUpdateCheck::makeWindow(const QString& url)
{
    auto w = std::make_unique<Window>();
    // A stored address is required before the first check; the tests compare against it afterwards
    // to see whether a move rewrote it.
    w->settings.UrlUpdate = url;
    w->settings.LastCheck = kLongAgo;
    // MajWeb gets the action it disables while it runs, access to the settings, the running
    // version and the widget as its parent.
    w->majWeb = new MajWeb(w->action, UpdateSettingsAccess::of(&w->settings), kRunning, w->widget.get());
    // Set before any check starts, so every time MajWeb writes to LastCheck is kNow.
    w->majWeb->check()->setClock([] { return kNow; });
    return w;
}

void TestUpdateCheck::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("newer minor field") << "0.9.2.0"
                                       << "0.9.1.26" << 1;
    QTest::newRow("3 is older than 26") << "0.9.1.3"
                                        << "0.9.1.26" << -1;
    QTest::newRow("equal") << "0.9.1.26"
                           << "0.9.1.26" << 0;
    QTest::newRow("missing field is 0") << "0.9.2"
                                        << "0.9.2.0" << 0;
    QTest::newRow("extra non-zero field") << "0.9.2.0.1"
                                          << "0.9.2" << 1;
    QTest::newRow("10 after 9") << "0.10"
                                << "0.9.9.9" << 1;
    QTest::newRow("leading zeros") << "1.02.0.0"
                                   << "1.2" << 0;
    // Twenty-three nines need more than the 20 digits a 64-bit integer holds, so the comparison
    // has to work on digit strings and not on parsed integers.
    QTest::newRow("beyond 64 bits") << "1.99999999999999999999999"
                                    << "1.99999999999999999999998" << 1;
    QTest::newRow("text: byte order") << "1.0b"
                                      << "1.0a" << 1;
    QTest::newRow("text: prefix is older") << "1.0"
                                           << "1.0beta" << -1;
    // "é" is encoded as two bytes starting 0xC3, above 'z' at 0x7A, but only when bytes are read
    // as unsigned; as signed chars 0xC3 would be negative and sort first.
    QTest::newRow("text: unsigned bytes") << "é"
                                          << "z" << 1;
    // The trailing blank makes a text, so the byte comparison meets '3' against '2' at the seventh
    // character and a comes out newer, the reverse of the numeric order.
    QTest::newRow("text: one side dotted") << "0.9.1.3 "
                                           << "0.9.1.26" << 1;
    // Unlike a missing field, an empty string is not equal to "0.0": it is older.
    QTest::newRow("empty is older") << ""
                                    << "0.0" << -1;
}

void TestUpdateCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(CompareVersions(a, b), expected);
    // Swapping the arguments must flip the sign, so each row tests both directions.
    QCOMPARE(CompareVersions(b, a), -expected);
}

void TestUpdateCheck::schedule_data()
{
    // autoCheck 1, 2 and 3 stand for periods of 1, 7 and 30 days; 0 and any other value never make
    // a check due. The rows around each period's edge show that a check is due only when LastCheck
    // lies strictly more than one period before now.
    QTest::addColumn<int>("autoCheck");
    QTest::addColumn<QDateTime>("lastCheck");
    QTest::addColumn<bool>("due");
    const struct
    {
        int autoCheck;
        int days;
    } periods[] = {{1, 1}, {2, 7}, {3, 30}};
    for (const auto& p : periods) {
        // Row names start with the autoCheck value, e.g. "2: exactly one period".
        const QByteArray name = QByteArray::number(p.autoCheck);
        const QDateTime edge = kNow.addDays(-p.days);
        QTest::newRow(name + ": one second inside") << p.autoCheck << edge.addSecs(1) << false;
        QTest::newRow(name + ": exactly one period") << p.autoCheck << edge << false;
        QTest::newRow(name + ": one second outside") << p.autoCheck << edge.addSecs(-1) << true;
        // 31 days is longer than the longest period, 30 days, so this row is due under each of the
        // three settings.
        QTest::newRow(name + ": never stored (31 days)") << p.autoCheck << kNow.addDays(-31) << true;
        // A null QDateTime, as left by an unreadable stored value, makes the check due.
        QTest::newRow(name + ": unreadable") << p.autoCheck << QDateTime() << true;
    }
    QTest::newRow("0: never") << 0 << kNow.addDays(-1000) << false;
    // A value past the known range is treated like 0: never due, however old the last check.
    QTest::newRow("out of range") << 4 << kNow.addDays(-1000) << false;
    QTest::newRow("weekly, 6 days") << 2 << kNow.addDays(-6) << false;
    QTest::newRow("monthly, 29 days") << 3 << kNow.addDays(-29) << false;
}

void TestUpdateCheck::schedule()
{
    QFETCH(int, autoCheck);
    QFETCH(QDateTime, lastCheck);
    QFETCH(bool, due);
    QCOMPARE(UpdateSchedule::due(autoCheck, lastCheck, kNow), due);
}

void TestUpdateCheck::parseAnswer_data()
{
    // Each row gives the answer bytes and what UpdateAnswer::parse must find. A body of one line
    // is taken whole as a version if it has the shape of up to four dot-separated numbers of at
    // most nine digits each, blanks around it trimmed. A longer body is read as key=value lines
    // split at CR, LF or CRLF, with keys matched without regard to case and the first SizeFTP
    // entry winning. A URL entry sets hasUrl even when empty, with every _soft_ in it replaced.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasUrl");
    QTest::addColumn<QString>("url");
    QTest::newRow("one line") << QByteArray("0.9.2.0") << "0.9.2.0" << false << "";
    QTest::newRow("one line, line end") << QByteArray("0.9.2.0\r\n") << "0.9.2.0" << false << "";
    QTest::newRow("lone CR splits") << QByteArray("a=1\rSizeFTP=2.0") << "2.0" << false << "";
    QTest::newRow("LF splits") << QByteArray("a=1\nsizeftp=2.0\n") << "2.0" << false << "";
    QTest::newRow("first entry wins") << QByteArray("SizeFTP=1\r\nSIZEFTP=2") << "1" << false << "";
    QTest::newRow("no SizeFTP") << QByteArray("a=1\r\nb=2") << "" << false << "";
    // Without '=' the line is no entry, so no SizeFTP is found.
    QTest::newRow("not an entry") << QByteArray("SizeFTP 3\r\nx") << "" << false << "";
    QTest::newRow("URL placeholder") << QByteArray("URL=http://h/_soft_/v?s=_soft_\r\nSizeFTP=3") << "3"
                                     << true << "http://h/pixamoor/v?s=pixamoor";
    QTest::newRow("empty URL") << QByteArray("url=\r\nSizeFTP=3") << "3" << true << "";
    // A single line is never read as an entry: the whole "SizeFTP=3" fails the version shape, so
    // the version stays empty.
    QTest::newRow("one line that is no version") << QByteArray("SizeFTP=3") << "" << false << "";
    QTest::newRow("blanks around") << QByteArray(" 1.2.3 \r\n") << "1.2.3" << false << "";
    // Nine digits in a part are accepted and ten are refused, so a part always fits in 32 bits.
    QTest::newRow("nine digits") << QByteArray("SizeFTP=123456789.0\r\nx") << "123456789.0" << false << "";
    QTest::newRow("ten digits") << QByteArray("SizeFTP=1234567890.0\r\nx") << "" << false << "";
    // One part of 2048 digits fails the nine-digit limit, so a body filled with digits up to the
    // fetch cap is no version.
    QTest::newRow("2048 digits") << QByteArray(2048, '7') << "" << false << "";
    QTest::newRow("four parts") << QByteArray("1.2.3.4") << "1.2.3.4" << false << "";
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << "" << false << "";
    QTest::newRow("empty part") << QByteArray("1..2") << "" << false << "";
    QTest::newRow("HTML page") << QByteArray("<html><body>9.9</body></html>") << "" << false << "";
    // A letter makes the whole line fail, so answers never carry text versions, which
    // CompareVersions would order differently.
    QTest::newRow("letters") << QByteArray("1.0b") << "" << false << "";
}

void TestUpdateCheck::parseAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QFETCH(bool, hasUrl);
    QFETCH(QString, url);
    const UpdateAnswer answer = UpdateAnswer::parse(bytes);
    QCOMPARE(answer.version, version);
    QCOMPARE(answer.hasUrl, hasUrl);
    QCOMPARE(answer.url, url);
}

void TestUpdateCheck::fetchKeepsFirst2048Bytes_data()
{
    // Sizes just below, at and above the 2048-byte cap, plus a small and a large body.
    QTest::addColumn<int>("size");
    for (const int size : {1, 2047, 2048, 2049, 3000, 100000})
        QTest::newRow(QByteArray::number(size)) << size;
}

void TestUpdateCheck::fetchKeepsFirst2048Bytes()
{
    QFETCH(int, size);
    // The repeating alphabet makes a cut one byte early or late produce a different tail, which
    // the comparison below would catch.
    QByteArray body(size, '\0');
    for (int i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    const QString name = QStringLiteral("size%1.txt").arg(size);
    QVERIFY(m_http.put(name, body));
    // Must run before fetch is called.
    UpdateFetch::initialise();
    // The cancel flag, never raised here, so the fetch runs to its end.
    const std::atomic_bool never{false};
    const UpdateFetch::Result r = UpdateFetch::fetch(m_http.url(name), never);
    QCOMPARE(r.error, QString());
    // Bodies up to the cap come back whole; longer ones are cut to exactly kMaxAnswer bytes, with
    // no error.
    QCOMPARE(r.answer, body.left(UpdateFetch::kMaxAnswer));
}

void TestUpdateCheck::answers_data()
{
    QTest::addColumn<QString>("path");
    // A null body means nothing is put, so the server answers 404 for that path.
    QTest::addColumn<QByteArray>("body"); // null: no such file on the server
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("version");
    // The rows show the box rules: a newer version is offered even on a silent check, no new
    // version is announced only when not silent, a failure is reported even when silent, and an
    // empty body shows nothing.
    QTest::addColumn<QString>("box"); // empty: no box

    const QString newer = MsgFmt(QStringLiteral("NewVersion"), {QStringLiteral("0.9.2.0")});
    const QString none = Msg(QStringLiteral("NoNewVersion"));
    const QByteArray missing;
    // The cut body: "Name=" plus 2040 bytes fills positions 0 to 2044, CR LF sit at 2045 and 2046,
    // and the SizeFTP line starts at 2047, so a 2048-byte cut keeps only its "S" and the answer
    // has no version.
    QByteArray cut(2040, 'x');
    cut.prepend("Name=");
    cut.append("\r\nSizeFTP=0.9.9.9\r\n");
    // 2064 bytes so far, padded with 936 bytes to 3000 so the server really sends more than the
    // cap.
    cut.append(QByteArray(3000 - cut.size(), 'y'));

    QTest::newRow("one line newer") << "a.txt" << QByteArray("0.9.2.0") << false << int(Kind::NewVersion)
                                    << "0.9.2.0" << newer;
    QTest::newRow("one line newer, silent")
        << "a.txt" << QByteArray("0.9.2.0\r\n") << true << int(Kind::NewVersion) << "0.9.2.0" << newer;
    QTest::newRow("one line equal") << "a.txt" << QByteArray("0.9.1.26") << false << int(Kind::NoNewVersion)
                                    << "0.9.1.26" << none;
    QTest::newRow("one line equal, silent")
        << "a.txt" << QByteArray("0.9.1.26") << true << int(Kind::NoNewVersion) << "0.9.1.26"
        << "";
    QTest::newRow("one line older by number")
        << "a.txt" << QByteArray("0.9.1.3") << false << int(Kind::NoNewVersion) << "0.9.1.3" << none;
    QTest::newRow("lines with SizeFTP") << "b.txt" << QByteArray("Name=Pixamoor\r\nSizeFTP=0.9.2.0\r\n")
                                        << true << int(Kind::NewVersion) << "0.9.2.0" << newer;
    QTest::newRow("lines without SizeFTP") << "b.txt" << QByteArray("Name=Pixamoor\r\nDate=2026\r\n") << false
                                           << int(Kind::NoNewVersion) << "" << none;
    QTest::newRow("lines without SizeFTP, silent")
        << "b.txt" << QByteArray("Name=Pixamoor\r\nDate=2026\r\n") << true << int(Kind::NoNewVersion) << ""
        << "";
    // A URL entry equal to the address being checked is no move: the version counts and UrlUpdate
    // stays.
    QTest::newRow("own URL again") << "c.txt" << QByteArray("URL={base}/c.txt\r\nSizeFTP=0.9.2.0") << false
                                   << int(Kind::NewVersion) << "0.9.2.0" << newer;
    QTest::newRow("3000 bytes cut at 2048")
        << "d.txt" << cut << false << int(Kind::NoNewVersion) << "" << none;
    // The file lives at moved/index.html, so asking for "moved" makes the server redirect to the
    // folder, and the fetch must follow.
    QTest::newRow("HTTP redirect followed")
        << "moved" << QByteArray("0.9.2.0") << false << int(Kind::NewVersion) << "0.9.2.0" << newer;
    // The box starts with the NetError text and a blank line; answers() also checks that the
    // status 404 follows.
    QTest::newRow("error page") << "nowhere.txt" << missing << false << int(Kind::Failed) << ""
                                << Msg(QStringLiteral("NetError")) + "\r\n\r\n";
    QTest::newRow("error page, silent") << "nowhere.txt" << missing << true << int(Kind::Failed) << ""
                                        << Msg(QStringLiteral("NetError")) + "\r\n\r\n";
    // An empty body leaves LastCheck unchanged and shows no box, even though the check was not
    // silent.
    QTest::newRow("empty body") << "e.txt" << QByteArray("") << false << int(Kind::Empty) << ""
                                << "";
}

void TestUpdateCheck::answers()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(int, kind);
    QFETCH(QString, version);
    QFETCH(QString, box);

    if (!body.isNull()) {
        // Lets an answer name the server's own address, whose port is only known at run time.
        body.replace("{base}", m_http.base().toLatin1());
        // A folder asked for without its final "/" is redirected to its index.
        QVERIFY(
            m_http.put(path == QLatin1String("moved") ? path + QStringLiteral("/index.html") : path, body));
    }
    auto w = makeWindow(m_http.url(path));
    const QString urlBefore = w->settings.UrlUpdate;
    // Made before the check starts so the single terminated signal cannot be missed.
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    // The count is global to the run, so each test compares against its own starting value.
    const int boxesBefore = MessageBoxes::shownCount();

    w->majWeb->aMajWebExecute(silent);
    // Right after the call the action is already disabled and the check is running, so the fetch
    // goes on in the background.
    QVERIFY(!w->action->isEnabled());
    QVERIFY(w->majWeb->check()->isRunning());
    QVERIFY(done.wait(15000));

    QVERIFY(w->action->isEnabled());
    QVERIFY(!w->majWeb->check()->isRunning());
    // The outcome is the first argument of the first terminated signal.
    const auto outcome = done.first().first().value<UpdateOutcome>();
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.silent, silent);
    QCOMPARE(outcome.version, version);
    // The stored address never changes here, not even for the row whose answer names its own
    // address.
    QCOMPARE(w->settings.UrlUpdate, urlBefore);

    const bool answered = kind != int(Kind::Failed) && kind != int(Kind::Empty);
    // LastCheck moves to kNow only when an answer was got and read; a failure or an empty body
    // keeps kLongAgo, so the next scheduled check stays due.
    QCOMPARE(w->settings.LastCheck, answered ? kNow : kLongAgo);

    if (box.isEmpty()) {
        QCOMPARE(MessageBoxes::shownCount(), boxesBefore);
    } else {
        QCOMPARE(MessageBoxes::shownCount(), boxesBefore + 1);
        if (kind == int(Kind::Failed)) {
            // The error text begins with the expected prefix and goes on with details, so only its
            // start and the status number are checked.
            QVERIFY2(MessageBoxes::lastText().startsWith(box), qPrintable(MessageBoxes::lastText()));
            QVERIFY2(MessageBoxes::lastText().contains(QLatin1String("404")),
                     qPrintable(MessageBoxes::lastText()));
        } else {
            QCOMPARE(MessageBoxes::lastText(), box);
        }
    }
    // Nobody answers offscreen: the offer is answered No, and no browser starts.
    QCOMPARE(m_urls->opened, QStringList());
}

void TestUpdateCheck::movedAddressIsCheckedAgain()
{
    // The first answer moves the check; its own version is ignored. The new address answers with
    // the same URL again, so its version counts.
    const QByteArray first =
        "Name=x\r\nURL=" + m_http.base().toLatin1() + "/_soft_/v2.txt\r\nSizeFTP=9.9.9.9";
    // The second page names its own address again, so it is no move and its version counts. Its
    // file is put at the path that _soft_ becomes.
    const QByteArray second = "URL=" + m_http.base().toLatin1() + "/_soft_/v2.txt\r\nSizeFTP=0.9.2.0";
    QVERIFY(m_http.put(QStringLiteral("v1.txt"), first));
    QVERIFY(m_http.put(QStringLiteral("pixamoor/v2.txt"), second));

    auto w = makeWindow(m_http.url(QStringLiteral("v1.txt")));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    QSignalSpy triggered(w->action, &QAction::triggered);
    MessageBoxes::setNextAnswer(QMessageBox::No);
    // The first check is silent; the check that follows the move still runs as if from the menu,
    // by triggering the action once.
    w->majWeb->aMajWebExecute(true);
    // One terminated signal for the move and one for the check at the new address.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 15000);

    const auto moved = done.at(0).first().value<UpdateOutcome>();
    QCOMPARE(int(moved.kind), int(Kind::Moved));
    // The outcome's url has _soft_ replaced, and that same address becomes the stored one below.
    QCOMPARE(moved.url, m_http.url(QStringLiteral("pixamoor/v2.txt")));
    const auto second_ = done.at(1).first().value<UpdateOutcome>();
    QCOMPARE(int(second_.kind), int(Kind::NewVersion));
    QCOMPARE(second_.version, QStringLiteral("0.9.2.0"));
    QVERIFY(!second_.silent); // the follow-up runs like the menu command
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(w->settings.UrlUpdate, m_http.url(QStringLiteral("pixamoor/v2.txt")));
    // Written by the second check; the move alone gets no version to compare.
    QCOMPARE(w->settings.LastCheck, kNow);
    QCOMPARE(MessageBoxes::lastText(), MsgFmt(QStringLiteral("NewVersion"), {QStringLiteral("0.9.2.0")}));
    QVERIFY(w->action->isEnabled());
}

void TestUpdateCheck::declinedDownloadOpensNothing()
{
    QVERIFY(m_http.put(QStringLiteral("n.txt"), "1.0"));
    auto w = makeWindow(m_http.url(QStringLiteral("n.txt")));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    MessageBoxes::setNextAnswer(QMessageBox::No);
    // Triggering the action starts the same check as the menu command, which is not silent.
    w->action->trigger();
    QVERIFY(done.wait(15000));
    QCOMPARE(MessageBoxes::lastText(), MsgFmt(QStringLiteral("NewVersion"), {QStringLiteral("1.0")}));
    QVERIFY(m_urls->opened.isEmpty());

    MessageBoxes::setNextAnswer(QMessageBox::Yes);
    w->action->trigger();
    // Waits for a second terminated signal, as done already holds the first.
    QVERIFY(done.wait(15000));
    // Answering Yes opens the download page once and nothing else.
    QCOMPARE(m_urls->opened, QStringList{MakerSite::downloadPage()});
}

void TestUpdateCheck::scheduledFailureStillShowsError()
{
    auto w = makeWindow(QStringLiteral("http://127.0.0.1:%1/versions.php").arg(closedPort()));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    const int boxesBefore = MessageBoxes::shownCount();
    // autoCheck 3 is a 30-day period and kLongAgo is far older, so the check is due and
    // startScheduled returns true.
    QVERIFY(w->majWeb->startScheduled(3, w->settings.LastCheck));
    QVERIFY(done.wait(15000));

    const auto outcome = done.first().first().value<UpdateOutcome>();
    QCOMPARE(int(outcome.kind), int(Kind::Failed));
    // A scheduled check is silent, yet a failure still brings up the error box below.
    QVERIFY(outcome.silent);
    QCOMPARE(MessageBoxes::shownCount(), boxesBefore + 1);
    const QString prefix = Msg(QStringLiteral("NetError")) + QStringLiteral("\r\n\r\n");
    QVERIFY(MessageBoxes::lastText().startsWith(prefix));
    // Only the start of the text is fixed; the part after the blank line describes the failure.
    QVERIFY2(MessageBoxes::lastText().size() > prefix.size(), "curl's own description follows");
    // A failed check keeps the old date, so the schedule stays due.
    QCOMPARE(w->settings.LastCheck, kLongAgo);
    QVERIFY(w->action->isEnabled());
}

void TestUpdateCheck::scheduleStartsSilentCheck()
{
    QVERIFY(m_http.put(QStringLiteral("s.txt"), "0.9.1.26"));
    auto w = makeWindow(m_http.url(QStringLiteral("s.txt")));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    const int boxesBefore = MessageBoxes::shownCount();

    // Checked 23 hours ago on a daily schedule: nothing starts.
    QVERIFY(!w->majWeb->startScheduled(1, kNow.addSecs(-23 * 3600)));
    QVERIFY(w->action->isEnabled());
    QVERIFY(!w->majWeb->check()->isRunning());

    // 25 hours is past the period, so a check starts.
    QVERIFY(w->majWeb->startScheduled(1, kNow.addSecs(-25 * 3600)));
    QVERIFY(done.wait(15000));
    QVERIFY(done.first().first().value<UpdateOutcome>().silent);
    // The answer equals the running version and the check is silent, so no box is shown.
    QCOMPARE(MessageBoxes::shownCount(), boxesBefore);
    QCOMPARE(w->settings.LastCheck, kNow);
}

void TestUpdateCheck::destroyedWhileWaiting()
{
    // A server that takes the connection and never answers.
    QTcpServer silentServer;
    // The server is never asked for its connection and never writes, so the fetch waits without
    // end.
    QVERIFY(silentServer.listen(QHostAddress::LocalHost, 0));
    auto w = makeWindow(QStringLiteral("http://127.0.0.1:%1/v").arg(silentServer.serverPort()));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    const int boxesBefore = MessageBoxes::shownCount();
    w->majWeb->aMajWebExecute(false);
    // Proves the fetch is under way before the window is destroyed.
    QVERIFY(silentServer.waitForNewConnection(5000));
    QVERIFY(w->majWeb->check()->isRunning());
    // Deleting the window stops the fetch and waits for its thread; no outcome comes after.
    w.reset();
    // Delivers any signal that might have been queued by the ending fetch, so a late box would
    // show in the count.
    QCoreApplication::processEvents();
    QCOMPARE(MessageBoxes::shownCount(), boxesBefore);
}

void TestUpdateCheck::onlyWebAddresses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind");
    QTest::newRow("URL entry naming a local file") << "entry" << int(Kind::NoNewVersion);
    QTest::newRow("HTTP redirect to a local file") << "redirect" << int(Kind::Failed);
    QTest::newRow("stored address naming a local file") << "stored" << int(Kind::Failed);
}

// Only http and https are ever fetched: a local file named by a hostile answer is neither read
// nor announced, and an ignored URL entry is noted in the history.
void TestUpdateCheck::onlyWebAddresses()
{
    QFETCH(QString, how);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile secret(secretPath);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("7.7.7.7");
    }
    const QString fileUrl = QUrl::fromLocalFile(secretPath).toString();

    // A server whose only answer is a redirect to the file's URL.
    CannedServer redirector("HTTP/1.1 302 Found\r\nLocation: " + fileUrl.toUtf8() +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QVERIFY(redirector.listen(QHostAddress::LocalHost, 0));
    QString url;
    if (how == QLatin1String("entry")) {
        QVERIFY(
            m_http.put(QStringLiteral("f.txt"), "Name=x\r\nURL=" + fileUrl.toUtf8() + "\r\nSizeFTP=0.9.1.0"));
        url = m_http.url(QStringLiteral("f.txt"));
    } else if (how == QLatin1String("redirect")) {
        url = QStringLiteral("http://127.0.0.1:%1/versions.php").arg(redirector.serverPort());
    } else {
        // The stored address itself names the file, which the check must refuse before reading
        // anything.
        url = fileUrl;
    }
    auto w = makeWindow(url);
    QStringList recorded;
    // Collects what MajWeb notes in its history; only the refused URL entry is expected there.
    w->majWeb->setRecorder([&recorded](const QString& text) { recorded << text; });
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    w->majWeb->aMajWebExecute(false);
    QVERIFY(done.wait(15000));
    // Exactly one outcome: a refused entry starts no second check.
    QCOMPARE(done.size(), 1);
    const auto outcome = done.first().first().value<UpdateOutcome>();
    QCOMPARE(int(outcome.kind), kind);
    // The file URL is never stored, so the next check still uses the old address.
    QCOMPARE(w->settings.UrlUpdate, url);
    QVERIFY2(!MessageBoxes::lastText().contains(QLatin1String("7.7.7.7")),
             qPrintable(MessageBoxes::lastText()));
    if (kind == int(Kind::Failed))
        QVERIFY2(MessageBoxes::lastText().startsWith(Msg(QStringLiteral("NetError"))),
                 qPrintable(MessageBoxes::lastText()));
    const QString noted = MsgFmt(QStringLiteral("UpdateRefused"), {fileUrl});
    QCOMPARE(recorded, how == QLatin1String("entry") ? QStringList{noted} : QStringList());
    // For the redirect and the stored address, the refusal is not recorded but is part of the
    // error box's text.
    if (how != QLatin1String("entry"))
        QVERIFY2(MessageBoxes::lastText().contains(noted), qPrintable(MessageBoxes::lastText()));
}

// Two version pages whose URL entries name each other: the check follows three moves, then stops
// with the error box.
void TestUpdateCheck::movesEndAfterThree()
{
    // Each page's URL entry names the other, so every answer is a move to a new address.
    QVERIFY(m_http.put(QStringLiteral("ping.txt"),
                       "URL=" + m_http.url(QStringLiteral("pong.txt")).toUtf8() + "\r\nSizeFTP=1"));
    QVERIFY(m_http.put(QStringLiteral("pong.txt"),
                       "URL=" + m_http.url(QStringLiteral("ping.txt")).toUtf8() + "\r\nSizeFTP=1"));
    auto w = makeWindow(m_http.url(QStringLiteral("ping.txt")));
    QSignalSpy done(w->majWeb, &MajWeb::terminated);
    // Even the follow-up checks of a silent start end in a box when the moves run out.
    w->majWeb->aMajWebExecute(true);
    QTRY_VERIFY_WITH_TIMEOUT(
        !done.isEmpty() && done.last().first().value<UpdateOutcome>().kind == Kind::Failed, 15000);
    // kMaxMoves moves, then one Failed outcome instead of a further check, so the ping-pong stops.
    QCOMPARE(done.size(), MajWeb::kMaxMoves + 1);
    for (int i = 0; i < MajWeb::kMaxMoves; ++i)
        QCOMPARE(int(done.at(i).first().value<UpdateOutcome>().kind), int(Kind::Moved));
    // The box gives the move limit, 3, after the usual error prefix.
    QCOMPARE(MessageBoxes::lastText(), Msg(QStringLiteral("NetError")) + QStringLiteral("\r\n\r\n") +
                                           MsgFmt(QStringLiteral("UpdateMoves"), {QStringLiteral("3")}));
    QVERIFY(w->action->isEnabled());
    QVERIFY(!w->majWeb->check()->isRunning());

    // A new check starts counting again.
    w->majWeb->aMajWebExecute(false);
    // A new check starts its count from zero, so it again makes kMaxMoves moves before failing.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2 * (MajWeb::kMaxMoves + 1), 15000);
}

// A server that redirects every request to itself: the fetch follows ten redirects, then gives up
// with an error.
void TestUpdateCheck::redirectsEndAfterTen()
{
    // Every request is redirected to the same path, so a client that follows redirects never gets
    // a body.
    CannedServer loop("HTTP/1.1 302 Found\r\nLocation: /versions.php\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
    QVERIFY(loop.listen(QHostAddress::LocalHost, 0));
    // Must run before fetch is called.
    UpdateFetch::initialise();
    const QString url = QStringLiteral("http://127.0.0.1:%1/versions.php").arg(loop.serverPort());
    // The fetch blocks: it runs on a thread of its own while this one's loop serves it.
    auto fetched = std::async(std::launch::async, [url] {
        const std::atomic_bool never{false};
        return UpdateFetch::fetch(url, never);
    });
    QTRY_VERIFY_WITH_TIMEOUT(fetched.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 15000);
    const UpdateFetch::Result r = fetched.get();
    QVERIFY2(r.error.startsWith(Msg(QStringLiteral("NetError"))), qPrintable(r.error));
    // No body is kept from any of the redirects.
    QCOMPARE(r.answer, QByteArray());
    // The first request plus ten followed redirects; the eleventh redirect is not followed.
    QCOMPARE(loop.requests(), 1 + 10);
}

// The suite runs with every address outside the loopback out of reach: a default Services
// refuses them without a lookup, and a check of the maker's address fails at once.
void TestUpdateCheck::defaultServicesStayLocal()
{
    // The environment variable is expected to be set by the ctest run; without it the test fails
    // at once.
    QVERIFY2(qEnvironmentVariableIsSet("PIXAMOOR_LOOPBACK_ONLY"), "run through ctest");
    const Services services;
    for (const char* host : {"127.0.0.1", "127.8.9.10", "::1", "[::1]", "localhost", "LOCALHOST"})
        QVERIFY2(services.mayReach(QString::fromLatin1(host)), host);
    for (const char* host :
         {"www.bramlow.example", "192.0.2.1", "10.0.0.1", "2001:db8::1", "[2001:db8::1]", ""})
        QVERIFY2(!services.mayReach(QString::fromLatin1(host)), host);
    // For a refused host the lookup returns an empty string.
    QCOMPARE(services.hostLookup(QStringLiteral("192.0.2.1")), QString());

    // An address that would take the connect timeout to fail, were it tried.
    for (const QString& url : {services.makerSite + QStringLiteral("/versions.php?soft=pixamoor"),
                               QStringLiteral("http://192.0.2.1:9/versions.php")}) {
        auto w = makeWindow(url);
        // Hands the check the same reachability rule, so both addresses are refused before any
        // connection is tried and the check fails fast.
        w->majWeb->check()->setReachable(services.mayReach);
        QSignalSpy done(w->majWeb, &MajWeb::terminated);
        w->majWeb->aMajWebExecute(false);
        QVERIFY(done.wait(15000));
        // Both the maker's own address and a plain numeric one fail.
        QCOMPARE(int(done.first().first().value<UpdateOutcome>().kind), int(Kind::Failed));
    }
}

PIXAMOOR_TEST_MAIN(TestUpdateCheck)
#include "moc_UrlCatcher.cpp"
#include "tst_update_check.moc"
