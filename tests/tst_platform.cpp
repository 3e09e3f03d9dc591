#include "platform/CommandLine.h"
#include "platform/DateTimeText.h"
#include "platform/RegionalFormat.h"
#include "platform/SingleInstance.h"
#include "platform/VersionInfo.h"
#include "platform/Win1252.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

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
    void singleInstance();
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
    const VersionFlags f{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
    QCOMPARE(VersionInfo::displayVersion("1.2.3.4", f, QDate(2026, 3, 9)),
             "1.2.3.4" + suffix + " du 09/03/2026");
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(VersionInfo::plainVersion()).hasMatch());
}

void TestPlatform::switches()
{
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
    const int start = int(CommandLine::Request::Start);
    const int help = int(CommandLine::Request::Help);
    const int version = int(CommandLine::Request::Version);
    QTest::newRow("none") << QStringList{"pixamoor", "-hide"} << start;
    QTest::newRow("--help") << QStringList{"pixamoor", "-hide", "--help"} << help;
    QTest::newRow("-h") << QStringList{"pixamoor", "-h"} << help;
    QTest::newRow("--version") << QStringList{"pixamoor", "--version"} << version;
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
    QCOMPARE(RegionalFormat::dateTimeText(QDateTime(QDate(2026, 12, 16), QTime(0, 0))), "16/12/2026");
    QCOMPARE(RegionalFormat::parseDateTime("16/12/2026 08:05:07"), t);
    QCOMPARE(RegionalFormat::parseDateTime("16/12/2026"), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QVERIFY(!RegionalFormat::parseDateTime("hier").isValid());
    RegionalFormat::setLocaleForTests(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(!RegionalFormat::longTimeFormat().contains('t'));
    QCOMPARE(RegionalFormat::parseDateTime(RegionalFormat::dateTimeText(t)), t);
}

void TestPlatform::fileDateText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("fixed"); // the fixed form expected, empty where the regional one fits

    const QDate day(2026, 12, 16);
    for (const char* name : {"ja_JP", "ko_KR", "ar_EG", "fa_IR"}) {
        QTest::addRow("%s afternoon", name)
            << name << QDateTime(day, QTime(15, 4, 5)) << "2026-12-16 15:04:05";
        QTest::addRow("%s half a minute past midnight", name)
            << name << QDateTime(day, QTime(0, 0, 30)) << "2026-12-16 00:00:30";
        QTest::addRow("%s midnight", name) << name << QDateTime(day, QTime(0, 0)) << "2026-12-16";
    }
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
    QCOMPARE(DateTimeText::parse(text), when);
    // Both forms read back under any locale: a file moved between users keeps its dates.
    QCOMPARE(DateTimeText::parse(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), when);
    QCOMPARE(DateTimeText::parse(QStringLiteral("2026-12-16")), QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QVERIFY(!DateTimeText::parse(QStringLiteral("hier")).isValid());
    RegionalFormat::setLocaleForTests(QLocale(QLocale::French, QLocale::France));
}

void TestPlatform::singleInstance()
{
    QTemporaryDir home;
    SingleInstance first(home.path());
    QVERIFY(first.acquire());
    QSignalSpy requests(&first, &SingleInstance::activationRequested);

    SingleInstance second(home.path());
    QVERIFY(!second.acquire());
    // The second start asks from its own thread while the first keeps its event loop running.
    std::atomic<int> answer{-1};
    std::thread asker([&second, &answer] { answer = second.activateRunning(5000) ? 1 : 0; });
    QTRY_VERIFY(answer != -1);
    asker.join();
    QCOMPARE(answer.load(), 1);
    QCOMPARE(requests.count(), 1);

    // Another program folder is another instance.
    QTemporaryDir other;
    SingleInstance third(other.path());
    QVERIFY(third.acquire());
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
    QCOMPARE(Win1252::encode(text), bytes);
    QCOMPARE(Win1252::decode(bytes), text);
}

void TestPlatform::win1252Unmappable()
{
    QCOMPARE(Win1252::encode(QStringLiteral("a\u4E2Db😀c")), QByteArray("a?b?c"));
    // Unassigned bytes survive a round trip.
    QCOMPARE(Win1252::encode(Win1252::decode(QByteArray("\x81\x8D\x8F\x90\x9D"))),
             QByteArray("\x81\x8D\x8F\x90\x9D"));
}

void TestPlatform::win1252Lines()
{
    QCOMPARE(Win1252::encodeLines({QStringLiteral("a"), QStringLiteral("é")}), QByteArray("a\r\n\xE9\r\n"));
    QCOMPARE(Win1252::decodeLines("a\r\nb\nc\r\n"), (QStringList{"a", "b", "c"}));
    QCOMPARE(Win1252::decodeLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
