/*
 * Tests the platform layer: Windows-1252 conversion, version suffixes, command-line parsing,
 * regional and fixed date-time text, the cached current-time text, the single-instance lock and
 * its folder, and atomic writes on a full disk. Most locale-dependent tests pick their locale with
 * RegionalFormat::setLocaleForTests, and several end by setting French again. Tests that change
 * TZ, TMPDIR or XDG_RUNTIME_DIR save the old values first and put them back afterwards.
 * FileSizeLimit makes the file system refuse writes past a size without needing root, so a write
 * that fails part way can be checked against the file it must leave intact.
 */
#include "history/HistoryFile.h"
#include "intl/ErrorTexts.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/DateTimeText.h"
#include "platform/RegionalFormat.h"
#include "platform/SingleInstance.h"
#include "platform/VersionInfo.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Writes past `bytes` fail with EFBIG while this lives, as on a full disk, without root.
class FileSizeLimit
{
public:
    // Saves the current limit and SIGXFSZ handler, then ignores SIGXFSZ, whose default action ends
    // the process, so that an oversized write fails with EFBIG instead. Only the soft limit is
    // lowered, and isSet reports whether setrlimit accepted it.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // Restores the limit before the handler, so no write made between the two calls can raise
    // SIGXFSZ under the default action while the limit is still low.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    // The handler that was in place before construction, put back by the destructor.
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};
} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void win1252RoundTrip_data();
    void win1252RoundTrip();
    void win1252Unmappable();
    void win1252Lines();
    void versionSuffixes_data();
    void versionSuffixes();
    void switches();
    void requests_data();
    void requests();
    void dateTimeText();
    void fileDateText_data();
    void fileDateText();
    void nowText_data();
    void nowText();
    void nowFollowsTimeZone();
    void singleInstance();
    void privateFolder_data();
    void privateFolder();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
};

void TestPlatform::versionSuffixes_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("none") << 0 << "";
    QTest::newRow("pre-release and special") << (2 | 8) << "-béta-Spécial";
    QTest::newRow("all four") << 15 << "-Debug-béta-Privée-Spécial";
    QTest::newRow("private") << 4 << "-Privée";
}

void TestPlatform::versionSuffixes()
{
    QFETCH(int, flags);
    QFETCH(QString, suffix);
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
    // Bits 1, 2, 4 and 8 map to the four VersionFlags fields in order; for example, 2|8 = 10 sets
    // the second and fourth, giving -béta-Spécial. The suffixes always appear in field order.
    const VersionFlags f{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
    // The French date puts the day first: 9 March 2026 becomes 09/03/2026 after " du ".
    QCOMPARE(VersionInfo::displayVersion("1.2.3.4", f, QDate(2026, 3, 9)),
             "1.2.3.4" + suffix + " du 09/03/2026");
    // plainVersion does not depend on any flags and must be four dot-separated numbers.
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(VersionInfo::plainVersion()).hasMatch());
}

void TestPlatform::switches()
{
    // Case is ignored, and either '-' or '/' introduces a switch, as /HIDE and -us show.
    const CommandLine c =
        CommandLine::parse({"pixamoor", "/HIDE", "-us", "fr", "-unlocalizeX", "/Unlocalize"});
    QVERIFY(c.hide);
    QVERIFY(c.us);
    QVERIFY(!c.fr); // no "-" or "/"
    QVERIFY(c.unlocalize);
    QVERIFY(!CommandLine::parse({"-hide"}).hide); // the program's own name is not a switch
}

void TestPlatform::requests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("request");
    // Kept as int, a type QTest data columns accept without registering the enum.
    const int start = int(CommandLine::Request::Start);
    const int help = int(CommandLine::Request::Help);
    const int version = int(CommandLine::Request::Version);
    QTest::newRow("none") << QStringList{"pixamoor", "-hide"} << start;
    QTest::newRow("--help") << QStringList{"pixamoor", "-hide", "--help"} << help;
    QTest::newRow("-h") << QStringList{"pixamoor", "-h"} << help;
    QTest::newRow("--version") << QStringList{"pixamoor", "--version"} << version;
    // When several requests are given, the earliest argument decides: --version before -h gives
    // Version.
    QTest::newRow("the first one wins") << QStringList{"pixamoor", "--version", "-h"} << version;
    // Written exactly so: the switches' rules do not apply to them.
    QTest::newRow("-H") << QStringList{"pixamoor", "-H"} << start;
    QTest::newRow("/h") << QStringList{"pixamoor", "/h"} << start;
    QTest::newRow("--HELP") << QStringList{"pixamoor", "--HELP"} << start;
    QTest::newRow("-help") << QStringList{"pixamoor", "-help"} << start;
    QTest::newRow("-v is not taken") << QStringList{"pixamoor", "-v"} << start;
    QTest::newRow("the program's own name") << QStringList{"--help"} << start;
}

void TestPlatform::requests()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, request);
    const CommandLine c = CommandLine::parse(arguments);
    QCOMPARE(int(c.request), request);
    // The switches keep their meaning beside them.
    QCOMPARE(c.hide, arguments.contains(QStringLiteral("-hide")));
}

void TestPlatform::dateTimeText()
{
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
    const QDateTime t(QDate(2026, 12, 16), QTime(8, 5, 7));
    QCOMPARE(RegionalFormat::dateTimeText(t), "16/12/2026 08:05:07");
    // Midnight exactly drops the time part, and parsing a date alone gives midnight back.
    QCOMPARE(RegionalFormat::dateTimeText(QDateTime(QDate(2026, 12, 16), QTime(0, 0))), "16/12/2026");
    QCOMPARE(RegionalFormat::parseDateTime("16/12/2026 08:05:07"), t);
    QCOMPARE(RegionalFormat::parseDateTime("16/12/2026"), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    // Text that is not a date gives an invalid QDateTime rather than a guess.
    QVERIFY(!RegionalFormat::parseDateTime("hier").isValid());
    RegionalFormat::setLocaleForTests(QLocale(QLocale::English, QLocale::UnitedStates));
    // 't' is the Qt format letter for the time-zone name. It must be absent so the text carries no
    // zone and parses back to the same moment, as the next line checks.
    QVERIFY(!RegionalFormat::longTimeFormat().contains('t'));
    QCOMPARE(RegionalFormat::parseDateTime(RegionalFormat::dateTimeText(t)), t);
}

void TestPlatform::fileDateText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("fixed"); // the fixed form expected, empty where the regional one fits

    const QDate day(2026, 12, 16);
    // These four locales expect the fixed yyyy-MM-dd HH:mm:ss form. Seconds are kept, and the time
    // is dropped only at midnight exactly, so 00:00:30 still shows its time.
    for (const char* name : {"ja_JP", "ko_KR", "ar_EG", "fa_IR"}) {
        QTest::addRow("%s afternoon", name)
            << name << QDateTime(day, QTime(15, 4, 5)) << "2026-12-16 15:04:05";
        QTest::addRow("%s half a minute past midnight", name)
            << name << QDateTime(day, QTime(0, 0, 30)) << "2026-12-16 00:00:30";
        QTest::addRow("%s midnight", name) << name << QDateTime(day, QTime(0, 0)) << "2026-12-16";
    }
    // For these locales, the expected text is whatever RegionalFormat::dateTimeText gives.
    for (const char* name : {"fr_FR", "en_US", "de_DE"}) {
        QTest::addRow("%s afternoon", name) << name << QDateTime(day, QTime(15, 4, 5)) << "";
        QTest::addRow("%s half a minute past midnight", name)
            << name << QDateTime(day, QTime(0, 0, 30)) << "";
        QTest::addRow("%s midnight", name) << name << QDateTime(day, QTime(0, 0)) << "";
    }
}

void TestPlatform::fileDateText()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, fixed);
    RegionalFormat::setLocaleForTests(QLocale(locale));
    const QString text = DateTimeText::format(when);
    // What reaches the file must read back: no character lost to "?".
    QCOMPARE(Win1252::decode(Win1252::encode(text)), text);
    if (!fixed.isEmpty())
        QCOMPARE(text, fixed);
    else
        QCOMPARE(text, RegionalFormat::dateTimeText(when));
    // Whichever form was written, parse must give back the exact moment.
    QCOMPARE(DateTimeText::parse(text), when);
    // Both forms read back under any locale: a file moved between users keeps its dates.
    QCOMPARE(DateTimeText::parse(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), when);
    QCOMPARE(DateTimeText::parse(QStringLiteral("2026-12-16")), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QVERIFY(!DateTimeText::parse(QStringLiteral("hier")).isValid());
    // Sets French again for the tests that follow.
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
}

namespace {
// DateTimeText::format of one of the seconds the call may have fallen in.
bool formatsASecondOf(const QString& text, qint64 from, qint64 to)
{
    // Inclusive range: from=100, to=101 tries both seconds, so a call that crossed a second
    // boundary still passes.
    for (qint64 s = from; s <= to; ++s) {
        if (text == DateTimeText::format(QDateTime::fromSecsSinceEpoch(s)))
            return true;
    }
    return false;
}

// Reads the clock just before and just after now(), so the text must match one of the seconds in
// [from, to], whichever second the call fell in.
QString nowBetween(qint64* from, qint64* to)
{
    *from = QDateTime::currentSecsSinceEpoch();
    const QString text = DateTimeText::now();
    *to = QDateTime::currentSecsSinceEpoch();
    return text;
}
} // namespace

void TestPlatform::nowText_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::newRow("French, then English") << "fr_FR"
                                          << "en_US";
    QTest::newRow("English, then Japanese (fixed form)") << "en_US"
                                                         << "ja_JP";
    QTest::newRow("Japanese, then German") << "ja_JP"
                                           << "de_DE";
}

void TestPlatform::nowText()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    qint64 from = 0;
    qint64 to = 0;
    RegionalFormat::setLocaleForTests(QLocale(first));
    const QString before = nowBetween(&from, &to);
    QVERIFY2(formatsASecondOf(before, from, to), qPrintable(before));
    // Asked again within the second: the kept text, the same as a fresh one.
    const QString again = nowBetween(&from, &to);
    QVERIFY2(formatsASecondOf(again, from, to), qPrintable(again));
    // Another regional format shows at once, not a second later.
    RegionalFormat::setLocaleForTests(QLocale(then));
    const QString after = nowBetween(&from, &to);
    QVERIFY2(formatsASecondOf(after, from, to), qPrintable(after));
    // Each row pairs locales whose texts differ, so an equal text would mean the kept text of the
    // old format was handed out.
    QVERIFY(after != before);
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
}

void TestPlatform::nowFollowsTimeZone()
{
    // isNull tells an unset TZ from an empty one, so that an unset variable is unset again at the
    // end rather than left empty.
    const QByteArray zoneBefore = qgetenv("TZ");
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
    // UTC0 is POSIX TZ syntax for UTC with no offset.
    qputenv("TZ", "UTC0");
    qint64 from = 0;
    qint64 to = 0;
    const QString utc = nowBetween(&from, &to);
    QVERIFY2(formatsASecondOf(utc, from, to), qPrintable(utc));
    // Eleven hours east: the hour differs whatever the time of day. The text kept for this
    // second may still be handed out, but not past the next second.
    qputenv("TZ", "XXX-11");
    // Each retry calls nowBetween again, so from and to always bracket the latest call to now().
    QTRY_VERIFY_WITH_TIMEOUT(formatsASecondOf(nowBetween(&from, &to), from, to), 2500);
    // Compares the two characters after the first space, which are the hour in the French
    // dd/MM/yyyy HH:mm:ss form; for example, 08 in UTC reads 19 eleven hours east.
    QVERIFY(DateTimeText::now().section(u' ', 1).left(2) != utc.section(u' ', 1).left(2));
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
}

void TestPlatform::singleInstance()
{
    // A fresh folder keeps this test apart from any other copy that may be running.
    QTemporaryDir home;
    SingleInstance first(home.path());
    // The first acquire takes the lock, and the spy counts the activation requests this instance
    // receives.
    QVERIFY(first.acquire());
    QSignalSpy requests(&first, &SingleInstance::activationRequested);

    SingleInstance second(home.path());
    // Same folder, so the lock is already held and the second acquire fails.
    QVERIFY(!second.acquire());
    // The second start asks from its own thread while the first keeps its event loop running.
    using Reply = SingleInstance::Reply;
    // Both values are atomic because the thread writes them while the main thread polls. asked is
    // stored after answer, so once asked reads true, answer is final.
    std::atomic<Reply> answer{Reply::None};
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        answer = second.activateRunning(5000);
        asked = true;
    });
    // QTRY_VERIFY processes events while it waits, which lets the first instance serve the request
    // from the other thread.
    QTRY_VERIFY(asked.load());
    asker.join();
    QCOMPARE(answer.load(), Reply::Answered);
    QCOMPARE(requests.count(), 1);

    // A running instance too busy to answer in time still took the request: the second start
    // must end, not report a blocked lock; the request is served once the event loop runs.
    QCOMPARE(second.activateRunning(300), Reply::Posted);
    // Again, the waiting loop runs the event loop, which is what delivers the posted request.
    QTRY_COMPARE(requests.count(), 2);

    // Another program folder is another instance.
    QTemporaryDir other;
    SingleInstance third(other.path());
    QVERIFY(third.acquire());
}

void TestPlatform::privateFolder_data()
{
    QTest::addColumn<QString>("runtime");   // "private", "open" (0755) or "" (unset)
    QTest::addColumn<QString>("tmpFolder"); // the state of <tmp>/pixamoor-<uid> before the start
    QTest::addColumn<QString>("chosen");
    QTest::newRow("runtime folder") << "private"
                                    << ""
                                    << "runtime";
    QTest::newRow("no runtime folder: own folder in tmp made") << ""
                                                               << ""
                                                               << "tmp";
    QTest::newRow("runtime open to others") << "open"
                                            << ""
                                            << "tmp";
    // When the folder in tmp is open to others, is a link, or is a plain file, the program folder
    // is expected instead.
    QTest::newRow("tmp folder open to others") << ""
                                               << "open"
                                               << "program";
    QTest::newRow("tmp folder is a link") << ""
                                          << "link"
                                          << "program";
    QTest::newRow("tmp folder is a file") << ""
                                          << "file"
                                          << "program";
}

// The lock and the socket live where nobody else can put a file first.
void TestPlatform::privateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, tmpFolder);
    QFETCH(QString, chosen);
    QTemporaryDir root;
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString runtimeDir = root.filePath(QStringLiteral("runtime"));
    const QString program = root.filePath(QStringLiteral("program"));
    const QString own = tmp + QStringLiteral("/pixamoor-") + QString::number(::geteuid());
    QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(runtimeDir) && QDir().mkpath(program));
    // 0700 keeps the runtime folder private. 0755 lets others read and enter it, which must rule
    // it out.
    QCOMPARE(
        ::chmod(QFile::encodeName(runtimeDir).constData(), runtime == QLatin1String("open") ? 0755 : 0700),
        0);
    if (tmpFolder == QLatin1String("open")) {
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    } else if (tmpFolder == QLatin1String("link")) {
        // The link points at the private runtime folder, so only refusing links keeps it from
        // being chosen.
        QVERIFY(QFile::link(runtimeDir, own));
    } else if (tmpFolder == QLatin1String("file")) {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // privateFolder and acquire both run while these variables hold the test values; the old
    // values are put back right after.
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    const QString folder = SingleInstance::privateFolder(program);
    SingleInstance instance(program);
    const bool acquired = instance.acquire();
    qputenv("TMPDIR", tmpBefore);
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);

    // Maps each row's choice to its folder: runtime gives runtimeDir, tmp gives own, and anything
    // else gives program.
    const QString expected = chosen == QLatin1String("runtime") ? runtimeDir
                             : chosen == QLatin1String("tmp")   ? own
                                                                : program;
    QCOMPARE(folder, expected);
    QVERIFY(acquired);
    QVERIFY(instance.lockPath().startsWith(expected + u'/'));
    QVERIFY(instance.name().startsWith(expected + u'/'));
    QVERIFY(QFileInfo::exists(instance.name())); // the socket, beside the lock
    if (chosen == QLatin1String("tmp")) {
        struct stat st
        {
        };
        // lstat examines a link itself rather than its target; a folder made in tmp must end up
        // 0700.
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }
}

void TestPlatform::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings") << QStringLiteral("settings");
    QTest::newRow("picture") << QStringLiteral("picture");
    QTest::newRow("history rewrite") << QStringLiteral("history");
}

// A write that the file system refuses part way leaves the old file whole, no temporary file
// behind, and an error naming the file.
void TestPlatform::fullDiskKeepsOldFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pixamoor.ini"));
    // The old contents use CRLF line ends, stay well under the 4096-byte limit, and are written
    // before the limit applies.
    const QByteArray old("[Web]\r\nWebPort=8181\r\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    // 8192 bytes, twice the limit, so the write fails part way.
    const QByteArray bigger(8192, 'x');
    HistoryFile history;
    history.setPath(path);
    QString error;
    {
        // The limit covers only this block; it is lifted before the checks below read and rewrite
        // the file.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        // Each row uses a different writer: AtomicFile::write, AtomicFile::replace, or
        // HistoryFile::rewrite, all on the same path.
        try {
            if (kind == QLatin1String("settings"))
                AtomicFile::write(path, bigger);
            else if (kind == QLatin1String("picture"))
                AtomicFile::replace(path, bigger);
            else
                history.rewrite(bigger);
        } catch (const PixError& e) {
            // ErrorText turns the PixError into the text shown to the user, which must name the
            // file.
            error = ErrorText(e);
        }
    }
    QVERIFY2(error.contains(path), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // Hidden is included so that a leftover dot-named temporary file would also show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("pixamoor.ini")});

    // Room again: the same write goes through.
    if (kind == QLatin1String("history"))
        history.rewrite(bigger);
    else
        AtomicFile::write(path, bigger);
    // Closed and reopened so the read starts at the beginning of the file now at the path, rather
    // than at the end of the old one.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bigger);
}

void TestPlatform::win1252RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Pixamoor 1.0") << QByteArray("Pixamoor 1.0");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("pilcrow") << QStringLiteral("¶ ") << QByteArray("\xB6 ");
    QTest::newRow("accents") << QStringLiteral("béta Privée Spécial")
                             << QByteArray("b\xE9ta Priv\xE9"
                                           "e Sp\xE9"
                                           "cial");
    QTest::newRow("high range") << QStringLiteral("‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                << QByteArray(
                                       "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94"
                                       "\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
    QTest::newRow("currency sign") << QStringLiteral("¤") << QByteArray("\xA4");
}

void TestPlatform::win1252RoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Each row is checked both ways: encode must give the bytes, and decode must give the text.
    QCOMPARE(Win1252::encode(text), bytes);
    QCOMPARE(Win1252::decode(bytes), text);
}

void TestPlatform::win1252Unmappable()
{
    // Each character outside the code page becomes one '?', including one beyond the basic plane
    // that takes two UTF-16 units, which gives a?b?c.
    QCOMPARE(Win1252::encode(QStringLiteral("a\u4E2Db😀c")), QByteArray("a?b?c"));
    // Unassigned bytes survive a round trip.
    QCOMPARE(Win1252::encode(Win1252::decode(QByteArray("\x81\x8D\x8F\x90\x9D"))),
             QByteArray("\x81\x8D\x8F\x90\x9D"));
}

void TestPlatform::win1252Lines()
{
    // Every line, the last one included, ends with CRLF.
    QCOMPARE(Win1252::encodeLines({QStringLiteral("a"), QStringLiteral("é")}), QByteArray("a\r\n\xE9\r\n"));
    // LF and CRLF are both accepted as line ends, and a trailing line end adds no empty line.
    QCOMPARE(Win1252::decodeLines("a\r\nb\nc\r\n"), (QStringList{"a", "b", "c"}));
    // An empty line in the middle is kept, and a last line with no line end is still read.
    QCOMPARE(Win1252::decodeLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
