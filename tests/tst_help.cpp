// --help and --version of the real program: their texts, in the language the switches and the
// locale choose, and that they start nothing (no program folder, no lock, no display needed).
#include "platform/VersionInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Thirty seconds per run of the program, scaled by PIXAMOOR_TEST_SLOWDOWN for slower builds.
constexpr int kTimeout = 30000 * PIXAMOOR_TEST_SLOWDOWN;
}

class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void unwritableOutput();
};

void TestHelp::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("firstLine");
    // The version answer is this single line, compared whole with a newline after it in answers.
    const QString version = QStringLiteral("pixamoor ") + VersionInfo::plainVersion();
    const QString english = QStringLiteral("Usage: pixamoor [SWITCH]...");
    const QString french = QStringLiteral("Utilisation : pixamoor [OPTION]...");
    QTest::newRow("--help, English locale") << QStringList{"--help"} << "en_US.UTF-8" << english;
    QTest::newRow("-h, French locale") << QStringList{"-h"} << "fr_FR.UTF-8" << french;
    // A language switch placed before --help still picks French over an English locale, so switch
    // order does not matter for the language.
    QTest::newRow("-FR wins over the locale") << QStringList{"-FR", "--help"} << "en_US.UTF-8" << french;
    QTest::newRow("-us wins over the locale") << QStringList{"--help", "-us"} << "fr_CA.UTF-8" << english;
    QTest::newRow("--version") << QStringList{"--version"} << "fr_FR.UTF-8" << version;
    // -hide is an ordinary switch, and --version comes before --help, so only the version line is
    // printed.
    QTest::newRow("the first one asked wins")
        << QStringList{"-hide", "--version", "--help"} << "en_US.UTF-8" << version;
}

void TestHelp::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, lang);
    QFETCH(QString, firstLine);
    // home is never created, and runtime is created empty, so after the run their absence and
    // emptiness show that nothing was started.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PIXAMOOR_HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("LANG"), lang);
    // LC_ALL overrides LANG, and LANGUAGE is removed so it cannot pick another language than the
    // row's locale.
    env.insert(QStringLiteral("LC_ALL"), lang);
    env.remove(QStringLiteral("LANGUAGE"));
    // Nothing to show it on, and no platform chosen: a start would need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PIXAMOOR_EXECUTABLE), arguments);
    QVERIFY(p.waitForFinished(kTimeout));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Any text on standard error, even with exit code 0, fails the row, and that text is shown as
    // the failure message.
    QCOMPARE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // section() with start and end 0 takes the text before the first newline, which is the whole
    // output if there is none.
    QCOMPARE(out.section(u'\n', 0, 0), firstLine);
    QVERIFY(out.endsWith(u'\n'));
    QVERIFY(!out.contains(u'\r'));
    // Version rows expect exactly one line; help rows instead look for each switch at the start of
    // a line.
    if (firstLine.startsWith(u"pixamoor")) {
        QCOMPARE(out, firstLine + u'\n');
    } else {
        // Every switch, the two answers and the variables, each on its line.
        for (const char* name : {"  -hide ", "  -unlocalize ", "  -FR ", "  -US ", "  -h, --help ",
                                 "      --version ", "  PIXAMOOR_HOME ", "  PIXAMOOR_TRAY "})
            QVERIFY2(out.contains(u'\n' + QLatin1String(name)), name);
        QVERIFY(!out.contains(QStringLiteral("Help"))); // no key without its line
    }
    // Nothing started: no program folder made, no instance lock taken.
    QVERIFY(!QFileInfo::exists(home));
    // Hidden is included so that a lock file whose name starts with a dot would also be caught.
    QVERIFY(QDir(runtime).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestHelp::unwritableOutput()
{
    // Every write to /dev/full fails with "no space", so the program's flush of its answer must
    // fail.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PIXAMOOR_HOME"), dir.filePath(QStringLiteral("home")));
    // C.UTF-8 keeps the system error text in English, which the comparison below expects.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const char* option : {"--version", "--help"}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(PIXAMOOR_EXECUTABLE), {QLatin1String(option)});
        QVERIFY(p.waitForFinished(kTimeout));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // A failed write of the answer gives exit code 1 and the program name before the system's
        // error text.
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardError(), QByteArray("pixamoor: No space left on device\n"));
    }
}

QTEST_GUILESS_MAIN(TestHelp)
#include "tst_help.moc"
