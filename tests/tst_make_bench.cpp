/*
 * Runs the project's bench-run make target against a temporary build folder and checks two things:
 * make exits non-zero exactly when some benchmark exited non-zero, and every benchmark still ran.
 * Each data row gives a list of exit statuses. For each status a small shell script is written
 * that touches its own mark file and then exits with that status. Programs go under bench/, and
 * scripts are passed in through BENCH_SCRIPTS.
 */
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// `make bench` runs every benchmark program and script, and fails when any of them failed.
class TestMakeBench : public QObject
{
    Q_OBJECT
private slots:
    void failsWhenAnyFails_data();
    void failsWhenAnyFails();
};

namespace {
// A stand-in benchmark: leaves a mark that it ran, then ends with `status`.
bool writeStandIn(const QString& path, const QString& mark, int status)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The mark path is single-quoted so that touch gets it as one argument; the row's status
    // becomes the script's exit status.
    f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nexit %2\n").arg(mark).arg(status).toUtf8());
    f.close();
    // Make runs these files directly, so the owner execute bit is required; false here makes the
    // caller's QVERIFY stop the row.
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}
} // namespace

void TestMakeBench::failsWhenAnyFails_data()
{
    QTest::addColumn<QList<int>>("programs"); // exit status of each benchmark program
    QTest::addColumn<QList<int>>("scripts");  // and of each script
    QTest::addColumn<bool>("fails");
    QTest::newRow("all pass") << QList<int>{0, 0} << QList<int>{0} << false;
    QTest::newRow("first program fails") << QList<int>{3, 0} << QList<int>{0} << true;
    QTest::newRow("a middle script fails") << QList<int>{0} << QList<int>{0, 1, 0} << true;
    // Failures at the first, a middle and the last position: a run that stops at the first
    // failure, or keeps only the last status, cannot pass all four rows.
    QTest::newRow("only the last fails") << QList<int>{0, 0} << QList<int>{0, 2} << true;
}

void TestMakeBench::failsWhenAnyFails()
{
    QFETCH(QList<int>, programs);
    QFETCH(QList<int>, scripts);
    QFETCH(bool, fails);
    QTemporaryDir build;
    QVERIFY(build.isValid());
    QVERIFY(QDir(build.path()).mkpath(QStringLiteral("bench")));
    QStringList marks;
    for (int i = 0; i < programs.size(); ++i) {
        marks << build.filePath(QStringLiteral("ran-program-%1").arg(i));
        QVERIFY(
            writeStandIn(build.filePath(QStringLiteral("bench/bench_%1").arg(i)), marks.last(), programs[i]));
    }
    QStringList scriptPaths;
    for (int i = 0; i < scripts.size(); ++i) {
        marks << build.filePath(QStringLiteral("ran-script-%1").arg(i));
        scriptPaths << build.filePath(QStringLiteral("bench_%1.sh").arg(i));
        QVERIFY(writeStandIn(scriptPaths.last(), marks.last(), scripts[i]));
    }

    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    // -C points make at the project root, one level above the tests folder; BUILD and
    // BENCH_SCRIPTS tell the target where the programs and scripts are.
    make.start(QStringLiteral("make"), {QStringLiteral("-C"), QStringLiteral(PIXAMOOR_TESTS_DIR "/.."),
                                        QStringLiteral("--no-print-directory"), QStringLiteral("bench-run"),
                                        QStringLiteral("BUILD=") + build.path(),
                                        QStringLiteral("BENCH_SCRIPTS=") + scriptPaths.join(u' ')});
    QVERIFY(make.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(make.readAll());
    QCOMPARE(make.exitStatus(), QProcess::NormalExit);
    // Only whether the code is non-zero counts, so status 3 and status 2 both mean failure; make's
    // merged output is printed when this does not hold.
    QVERIFY2((make.exitCode() != 0) == fails, qPrintable(output));
    // A failure stops nothing: every benchmark ran.
    for (const QString& mark : std::as_const(marks))
        QVERIFY2(QFile::exists(mark), qPrintable(mark + u'\n' + output));
}

PIXAMOOR_TEST_MAIN(TestMakeBench)
#include "tst_make_bench.moc"
