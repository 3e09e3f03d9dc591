/*
 * Exercises HistoryLog, which stamps each message with the time, keeps it as a tab-separated line
 * in a list and in a file with CRLF endings, and can keep only the newest lines and count repeated
 * requests per client instead of writing them. init gives every test a fresh temporary folder and
 * log, a fake host lookup that counts its calls, and a clock that advances one second per reading
 * from kStart, so every stamp can be predicted. The French regional format is set once for the
 * run, so stamps read day/month/year. Tests compare the in-memory lines, the file's bytes and the
 * rowsAdded batches, under threads, posted bursts, outside changes to the file and killed child
 * processes.
 */
#include "FakeHosts.h"
#include "history/HistoryLog.h"
#include "intl/ErrorTexts.h"
#include "net/HostName.h"
#include "platform/DateTimeText.h"
#include "platform/PixError.h"
#include "platform/RegionalFormat.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Base of the fake clock: the n-th reading, counted from 0, is kStart plus n seconds, which
// antiFlood turns back into a step number.
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 7, 9));

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the tests.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Writes the bytes exactly as given, so tests can prepare line endings that the log itself never
// writes.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}
} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boundKeepsNewestLines();
    void earlierFileLoadedWholeThenTrimmed();
    void loadSplitsEveryLineEnding();
    void missingFileStartsEmpty();
    void unreadableFileIsReported();
    void noBoundGrowsFreely();
    void antiFlood_data();
    void antiFlood();
    void lineFormat_data();
    void lineFormat();
    void stampWhereRegionalTextCannotBeStored();
    void systemTimeStamps();
    void fileIsWindows1252WithCrLf();
    void manyThreadsAtOnce_data();
    void manyThreadsAtOnce();
    void postedBurstEndsInFile_data();
    void postedBurstEndsInFile();
    void fileFollowsList_data();
    void fileFollowsList();
    void killedWriterLeavesWholeLines_data();
    void killedWriterLeavesWholeLines();
    void antiFloodFromManyThreads();
    void writeFailureKeepsLine();
    void saveAtExit();
    void splitLine_data();
    void splitLine();
    void reverseLookup_data();
    void reverseLookup();
    void handedLookupNamesTheHost_data();
    void handedLookupNamesTheHost();

private:
    QString logPath() const { return m_dir->filePath(QStringLiteral("pixamoor.log")); }
    // The file is decoded the same way the log's lines are encoded, so the result can be compared
    // with lines() directly.
    QStringList fileLines() const { return Win1252::decodeLines(readFile(logPath())); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    // Shared pointers, so the lambdas handed to the log keep the counters alive through their own
    // copies and never capture this.
    std::shared_ptr<std::atomic<int>> m_lookups;
    std::shared_ptr<std::atomic<int>> m_ticks;
};

void TestHistory::initTestCase()
{
    // Tests that switch the locale set it back to French before they end.
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
}

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = std::make_unique<HistoryLog>();
    m_log->setFilePath(logPath());
    m_lookups = std::make_shared<std::atomic<int>>(0);
    m_ticks = std::make_shared<std::atomic<int>>(0);
    // Copies of the shared pointers go into the lambdas, so each lambda owns its counter.
    const auto lookups = m_lookups;
    m_log->setHostLookup([lookups](const QString& address) {
        ++*lookups;
        return fakeLookup(address);
    });
    // Each entry one second after the one before.
    const auto ticks = m_ticks;
    m_log->setClock([ticks] { return kStart.addSecs(ticks->fetch_add(1)); });
}

void TestHistory::cleanup()
{
    m_log.reset();
    m_dir.reset();
}

// 600 entries with a bound of 500 leave 501 lines, so the oldest one kept is entry 600 - 501 + 1 =
// 100, and every line after it follows in order.
void TestHistory::boundKeepsNewestLines()
{
    m_log->setOptions(true, 500, false);
    for (int i = 1; i <= 600; ++i)
        m_log->historize(QStringLiteral("Entrée %1").arg(i));

    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 501);
    QCOMPARE(HistoryLog::splitLine(lines.first()).at(1), QStringLiteral("Entrée 100"));
    QCOMPARE(HistoryLog::splitLine(lines.last()).at(1), QStringLiteral("Entrée 600"));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(HistoryLog::splitLine(lines.at(i)).at(1), QStringLiteral("Entrée %1").arg(100 + i));
    QCOMPARE(m_log->lines(), lines);
}

// 2000 earlier lines are loaded whole and the file is left untouched; only the first new entry
// trims it, to the last 500 old lines (earlier.mid(1500), entries 1501 to 2000) plus the new one.
void TestHistory::earlierFileLoadedWholeThenTrimmed()
{
    QStringList earlier;
    for (int i = 1; i <= 2000; ++i)
        earlier << QStringLiteral("01/01/2024 10:00:00\tAncienne %1\t").arg(i);
    const QByteArray bytes = Win1252::encodeLines(earlier);
    writeFile(logPath(), bytes);

    m_log->setOptions(true, 500, false);
    m_log->load();
    QCOMPARE(m_log->lines(), earlier);
    QCOMPARE(readFile(logPath()), bytes);

    m_log->historize(QStringLiteral("Nouvelle"));
    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 501);
    QCOMPARE(lines.mid(0, 500), earlier.mid(1500));
    QCOMPARE(HistoryLog::splitLine(lines.last()).at(1), QStringLiteral("Nouvelle"));
    QCOMPARE(m_log->lines(), lines);
}

void TestHistory::loadSplitsEveryLineEnding()
{
    // CRLF, a lone LF, a lone CR and a missing final break each end a line, and none of them
    // leaves an empty line behind.
    writeFile(logPath(), QByteArray("a\t1\t\r\nb\t2\t\nc\t3\t\rd\t4\t"));
    m_log->load();
    QCOMPARE(m_log->lines(), (QStringList{"a\t1\t", "b\t2\t", "c\t3\t", "d\t4\t"}));
}

void TestHistory::missingFileStartsEmpty()
{
    // Loading a missing file does not create it; the first entry does.
    m_log->load();
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(!QFile::exists(logPath()));
    m_log->historize(QStringLiteral("Premier"));
    QCOMPARE(fileLines().size(), 1);
}

void TestHistory::unreadableFileIsReported()
{
    // A folder where the file should be: it exists and cannot be read as a file.
    QVERIFY(QDir().mkpath(logPath()));
    // load must throw a PixError that names the path and leave the list empty.
    try {
        m_log->load();
        QFAIL("the unreadable file was not reported");
    } catch (const PixError& e) {
        QVERIFY2(ErrorText(e).contains(logPath()), qPrintable(ErrorText(e)));
    }
    QVERIFY(m_log->lines().isEmpty());
}

void TestHistory::noBoundGrowsFreely()
{
    // With the bound off, 20 lines are kept; turning it on trims nothing until the next entry,
    // which leaves 5 + 1 = 6 lines, just as a bound of 500 leaves 501.
    m_log->setOptions(false, 5, false);
    for (int i = 0; i < 20; ++i)
        m_log->historize(QStringLiteral("Entrée %1").arg(i));
    QCOMPARE(fileLines().size(), 20);
    m_log->setOptions(true, 5, false);
    m_log->historize(QStringLiteral("Bornée"));
    QCOMPARE(fileLines().size(), 6);
}

// Steps "on:address" or "off:address" record a web request with anti-flood on or off. Expected
// entries are the details fields in the file; expected clients "address=count@tick", where tick
// numbers the step whose time stamp is the last access (from 0).
void TestHistory::antiFlood_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("clients");

    QTest::newRow("off: every request, table untouched")
        << QStringList{"off:10.0.0.1", "off:10.0.0.1"}
        << QStringList{"10.0.0.1 (alpha.example)", "10.0.0.1 (alpha.example)"} << QStringList{};
    QTest::newRow("on: repeat only counted")
        << QStringList{"on:10.0.0.1", "on:10.0.0.1"} << QStringList{"10.0.0.1 (alpha.example)"}
        << QStringList{"10.0.0.1=2@1"};
    QTest::newRow("on: two clients in order of first appearance")
        << QStringList{"on:10.0.0.2", "on:10.0.0.1", "on:10.0.0.2", "on:10.0.0.2"}
        << QStringList{"10.0.0.2 (beta.example)", "10.0.0.1 (alpha.example)"}
        << QStringList{"10.0.0.2=3@3", "10.0.0.1=1@1"};
    QTest::newRow("switched off and on keeps earlier records")
        << QStringList{"on:10.0.0.1", "off:10.0.0.1", "on:10.0.0.1"}
        << QStringList{"10.0.0.1 (alpha.example)", "10.0.0.1 (alpha.example)"} << QStringList{"10.0.0.1=2@2"};
    QTest::newRow("requests while off are not remembered")
        << QStringList{"off:10.0.0.1", "on:10.0.0.1", "on:10.0.0.1"}
        << QStringList{"10.0.0.1 (alpha.example)", "10.0.0.1 (alpha.example)"} << QStringList{"10.0.0.1=2@2"};
    QTest::newRow("address without a name") << QStringList{"on:192.0.2.7", "on:192.0.2.7"}
                                            << QStringList{"192.0.2.7 ()"} << QStringList{"192.0.2.7=2@1"};
    QTest::newRow("entries without details ignore the rule")
        << QStringList{"on:", "on:"} << QStringList{"", ""} << QStringList{};
}

void TestHistory::antiFlood()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, clients);

    for (const QString& step : steps) {
        const QStringList parts = step.split(u':');
        // The bound stays at 500 in every step; "on:" gives empty details, the case where the rule
        // does not apply.
        m_log->setOptions(true, 500, parts.at(0) == QLatin1String("on"));
        m_log->historize(QStringLiteral("Image demandée"), parts.at(1));
    }

    QStringList details;
    for (const QString& line : fileLines())
        details << HistoryLog::splitLine(line).at(2);
    QCOMPARE(details, entries);
    QCOMPARE(m_log->lines(), fileLines());

    QStringList table;
    // clients() lists addresses in order of first appearance; tick is the number of seconds from
    // kStart to LastAccess. In "two clients", the address seen at steps 0, 2 and 3 gives 3@3 and
    // the one seen only at step 1 gives 1@1.
    for (const auto& [address, record] : m_log->clients()) {
        const int tick = int(kStart.secsTo(RegionalFormat::parseDateTime(record.LastAccess)));
        table << QStringLiteral("%1=%2@%3").arg(address).arg(record.AccessCount).arg(tick);
    }
    QCOMPARE(table, clients);

    // A request that is only counted costs no name lookup.
    qsizetype named = 0;
    // One lookup per written line with details: counted repeats and entries without details ask
    // for no name.
    for (const QString& d : entries)
        named += d.isEmpty() ? 0 : 1;
    QCOMPARE(m_lookups->load(), int(named));
}

// The third field is "address (host)", with empty parentheses when the lookup finds no name; a
// line break becomes "¶ " and a tab a space, so that a message always stays on one line of three
// fields.
void TestHistory::lineFormat_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("line");

    QTest::newRow("no details ends with the second tab")
        << kStart << QStringLiteral("*** Démarrage de Pixamoor 1.0 ***") << QString()
        << QStringLiteral("05/03/2024 14:07:09\t*** Démarrage de Pixamoor 1.0 ***\t");
    QTest::newRow("details with host")
        << kStart << QStringLiteral("Image demandée") << QStringLiteral("10.0.0.1")
        << QStringLiteral("05/03/2024 14:07:09\tImage demandée\t10.0.0.1 (alpha.example)");
    QTest::newRow("details without host")
        << kStart << QStringLiteral("Image demandée") << QStringLiteral("192.0.2.7")
        << QStringLiteral("05/03/2024 14:07:09\tImage demandée\t192.0.2.7 ()");
    QTest::newRow("midnight is the date alone")
        << QDateTime(QDate(2024, 12, 31), QTime(0, 0)) << QStringLiteral("-- Serveur Web arrêté --")
        << QString() << QStringLiteral("31/12/2024\t-- Serveur Web arrêté --\t");
    QTest::newRow("line breaks and tabs cannot split the line")
        << kStart << QStringLiteral("Erreur FTP : refusé\r\nréessayer\tplus tard") << QString()
        << QStringLiteral("05/03/2024 14:07:09\tErreur FTP : refusé¶ réessayer plus tard\t");
}

void TestHistory::lineFormat()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QFETCH(QString, line);

    // A fixed clock, so the stamp is exactly the row's time.
    m_log->setClock([when] { return when; });
    m_log->historize(message, details);
    QCOMPARE(m_log->lines(), QStringList{line});
    QCOMPARE(fileLines(), QStringList{line});
}

void TestHistory::systemTimeStamps()
{
    // Without a clock of the tests: the system's time, in the regional format of the moment, the
    // anti-flood count included.
    m_log->setClock({});
    m_log->setOptions(true, 500, true);
    // The guard restores French even when a check fails inside the loop.
    const auto guard =
        qScopeGuard([] { RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR"))); });
    // The stamp may be taken in any second between the readings made before and after the call, so
    // each of those seconds is tried.
    const auto stampedWithin = [](const QString& stamp, qint64 from, qint64 to) {
        for (qint64 s = from; s <= to; ++s) {
            if (stamp == DateTimeText::format(QDateTime::fromSecsSinceEpoch(s)))
                return true;
        }
        return false;
    };
    for (const char* locale : {"fr_FR", "ja_JP", "en_US"}) {
        RegionalFormat::setLocaleForTests(QLocale(QLatin1String(locale)));
        const qint64 from = QDateTime::currentSecsSinceEpoch();
        m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
        const qint64 to = QDateTime::currentSecsSinceEpoch();
        // A single address is used throughout, so the table always has one record.
        const QString stamp = m_log->clients().first().second.LastAccess;
        QVERIFY2(stampedWithin(stamp, from, to), qPrintable(stamp));
        // Only the first request writes a line, so only then can the line's stamp be compared with
        // the record's.
        if (m_log->clients().first().second.AccessCount == 1)
            QCOMPARE(HistoryLog::splitLine(m_log->lines().last()).at(0), stamp);
    }
    QCOMPARE(m_log->lines().size(), 1);
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    const QStringList fields = HistoryLog::splitLine(fileLines().first());
    QCOMPARE(fields.at(2),
             QStringLiteral("10.0.0.1 (") + fakeLookup(QStringLiteral("10.0.0.1")) + QStringLiteral(")"));
    // The first request was written, the two others only counted, each with its stamp.
    QCOMPARE(m_log->clients().size(), 1);
    QCOMPARE(m_log->clients().first().second.AccessCount, 3);
}

void TestHistory::stampWhereRegionalTextCannotBeStored()
{
    // Japanese dates and times would reach the file as "?": the fixed form is written instead.
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("ja_JP")));
    // This entry takes the first reading of the init clock, kStart; the fixed clock set next gives
    // the second entry its time.
    m_log->historize(QStringLiteral("*** Sortie de Pixamoor ***"));
    m_log->setClock([] { return QDateTime(QDate(2024, 3, 6), QTime(0, 0, 30)); });
    m_log->historize(QStringLiteral("*** Sortie de Pixamoor ***"));
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    const QStringList expected{QStringLiteral("2024-03-05 14:07:09\t*** Sortie de Pixamoor ***\t"),
                               QStringLiteral("2024-03-06 00:00:30\t*** Sortie de Pixamoor ***\t")};
    QCOMPARE(m_log->lines(), expected);
    QCOMPARE(fileLines(), expected);
}

void TestHistory::fileIsWindows1252WithCrLf()
{
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
    // The second entry is one clock reading later, hence a stamp one second after the first.
    m_log->historize(QStringLiteral("Coût 5 € ¶ fin"));
    QCOMPARE(readFile(logPath()), QByteArray("05/03/2024 14:07:09\tImage demand\xE9"
                                             "e\t10.0.0.1 (alpha.example)\r\n"
                                             "05/03/2024 14:07:10\tCo\xFBt 5 \x80 \xB6 fin\t\r\n"));
}

void TestHistory::manyThreadsAtOnce_data()
{
    QTest::addColumn<bool>("useLimit");
    QTest::newRow("unbounded: appended") << false;
    QTest::newRow("bounded: trimmed and rewritten") << true;
}

// 8 threads of 150 entries make 1200 in all; with the bound, 501 lines remain.
void TestHistory::manyThreadsAtOnce()
{
    QFETCH(bool, useLimit);
    constexpr int kThreads = 8;
    constexpr int kEach = 150;
    constexpr int kLimit = 500;
    m_log->setOptions(useLimit, kLimit, false);

    QStringList received;
    quint64 lastSerial = 0;
    bool inOrder = true;
    int deliveries = 0;
    connect(m_log.get(), &HistoryLog::rowsAdded, this,
            [&received, &lastSerial, &inOrder, &deliveries](const HistoryRows& rows) {
                ++deliveries;
                for (const HistoryRow& row : rows) {
                    // Serials must rise by exactly one across all batches, so no row may be lost,
                    // repeated or reordered.
                    inOrder = inOrder && row.serial == lastSerial + 1;
                    lastSerial = row.serial;
                    received << row.message;
                }
            });

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    HistoryLog* log = m_log.get();
    const QString path = logPath();
    std::atomic<int> notInFile{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([log, t, &failures, &notInFile, path, useLimit] {
            for (int i = 0; i < kEach; ++i) {
                const QString message = QStringLiteral("T%1-%2").arg(t).arg(i);
                try {
                    log->historize(message);
                } catch (const PixError&) {
                    ++failures;
                }
                // Back from the call, the line is in the file (unless already trimmed away).
                if (!useLimit && i % 25 == 0 &&
                    !readFile(path).contains("\t" + message.toLatin1() + "\t\r\n"))
                    ++notInFile;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(notInFile.load(), 0);

    const QStringList lines = m_log->lines();
    QCOMPARE(lines.size(), useLimit ? kLimit + 1 : kThreads * kEach);
    QCOMPARE(readFile(logPath()), Win1252::encodeLines(lines));

    static const QRegularExpression whole(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\tT(\\d)-(\\d+)\\t$"));
    QSet<QString> seen;
    QList<int> lastOfThread(kThreads, -1);
    QStringList messages;
    for (const QString& line : lines) {
        const auto m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const QString message = HistoryLog::splitLine(line).at(1);
        QVERIFY2(!seen.contains(message), qPrintable(message));
        seen.insert(message);
        messages << message;
        // Each thread's entries keep the order in which it made them, with none missing.
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        QVERIFY(lastOfThread[t] < 0 || i == lastOfThread[t] + 1);
        lastOfThread[t] = i;
    }
    if (!useLimit) {
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(lastOfThread[t], kEach - 1);
    }

    // Every entry reached the window, in the order of the lines, in a few batches.
    QTRY_COMPARE(received.size(), kThreads * kEach);
    QVERIFY(inOrder);
    // With the bound the window still received all 1200 messages, but only its last 501 match the
    // file.
    QCOMPARE(received.mid(received.size() - lines.size()), messages);
    // Fewer than 120 deliveries for 1200 rows, so rows must have arrived in batches.
    QVERIFY2(deliveries < kThreads * kEach / 10, qPrintable(QString::number(deliveries)));
}

void TestHistory::postedBurstEndsInFile_data()
{
    QTest::addColumn<bool>("useLimit");
    QTest::addColumn<QString>("end"); // what follows the burst
    QTest::newRow("appended, then an entry that waits") << false << QStringLiteral("historize");
    QTest::newRow("rewritten, then an entry that waits") << true << QStringLiteral("historize");
    QTest::newRow("rewritten, then saved at exit") << true << QStringLiteral("saveAtExit");
    QTest::newRow("appended, then the log ends") << false << QStringLiteral("destroy");
    QTest::newRow("rewritten, then the log ends") << true << QStringLiteral("destroy");
}

void TestHistory::postedBurstEndsInFile()
{
    QFETCH(bool, useLimit);
    QFETCH(QString, end);
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    constexpr int kLimit = 500;
    m_log->setOptions(useLimit, kLimit, false);

    // Meanwhile a reader sees whole lines only, each one a posted entry. An append may be caught
    // half done; a rewrite never: once the bound is reached every write is one, whole.
    static const QRegularExpression whole(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\tT(\\d)-(\\d+)\\t$"));
    std::atomic<bool> posting{true};
    QString torn;
    std::thread reader([&] {
        while (posting.load()) {
            QByteArray bytes = readFile(logPath());
            // Once there are more than 500 line ends, a bounded file must hold exactly 501 lines
            // and end with CRLF.
            const bool full = bytes.count("\r\n") > kLimit;
            if (useLimit && full && (bytes.count("\r\n") != kLimit + 1 || !bytes.endsWith("\r\n"))) {
                torn = QString::fromLatin1(bytes.right(80));
                return;
            }
            // Cuts off the unfinished tail of an append that may be in progress, so only completed
            // lines are checked.
            bytes.truncate(bytes.lastIndexOf("\r\n") + 2);
            for (const QString& line : Win1252::decodeLines(bytes)) {
                if (!whole.match(line).hasMatch()) {
                    torn = line;
                    return;
                }
            }
        }
    });

    std::vector<std::thread> threads;
    HistoryLog* log = m_log.get();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([log, t] {
            for (int i = 0; i < kEach; ++i)
                log->post(QStringLiteral("T%1-%2").arg(t).arg(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    posting = false;
    reader.join();
    QVERIFY2(torn.isEmpty(), qPrintable(torn));

    if (end == QLatin1String("historize")) {
        // Back from an entry that waits, the posted ones before it are in the file too.
        m_log->historize(QStringLiteral("T9-0"));
    } else {
        // Likely still gathering when the log is saved or ends.
        m_log->post(QStringLiteral("T9-0"));
    }
    const QStringList lines = m_log->lines();
    // 8 × 200 posted entries plus the final one give 1601 lines unbounded, or 501 with the bound.
    QCOMPARE(lines.size(), useLimit ? kLimit + 1 : kThreads * kEach + 1);
    // Saving at exit or destroying the log must still write the posted entry, which may not have
    // reached the file yet.
    if (end == QLatin1String("saveAtExit"))
        m_log->saveAtExit();
    else if (end == QLatin1String("destroy"))
        m_log.reset();
    QCOMPARE(readFile(logPath()), Win1252::encodeLines(lines));

    // Each thread's entries in the order it made them, none missing but those trimmed.
    QList<int> lastOfThread(10, -1);
    for (const QString& line : std::as_const(lines)) {
        const auto m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        QVERIFY2(lastOfThread[t] < 0 || i == lastOfThread[t] + 1, qPrintable(line));
        lastOfThread[t] = i;
    }
    for (int t = 0; t < kThreads; ++t) {
        // With the bound, a thread whose entries were all trimmed keeps -1 and is skipped.
        if (!useLimit || lastOfThread[t] >= 0)
            QCOMPARE(lastOfThread[t], kEach - 1);
    }
}

// What happens to the file between runs or behind the program's back; afterwards the file must
// hold exactly the lines, whether the new entry was appended or the file rewritten.
void TestHistory::fileFollowsList_data()
{
    QTest::addColumn<QByteArray>("earlier"); // the file at start, "-" for none
    QTest::addColumn<QString>("meddling");   // done after the first new entry
    QTest::newRow("file as we write it") << QByteArray("a\t1\t\r\nb\t2\t\r\n") << QString();
    QTest::newRow("lone line feeds") << QByteArray("a\t1\t\nb\t2\t\n") << QString();
    QTest::newRow("no final line break") << QByteArray("a\t1\t\r\nb\t2\t") << QString();
    QTest::newRow("no file") << QByteArray("-") << QString();
    QTest::newRow("removed meanwhile") << QByteArray("a\t1\t\r\n") << QStringLiteral("remove");
    QTest::newRow("replaced meanwhile") << QByteArray("a\t1\t\r\n") << QStringLiteral("replace");
    QTest::newRow("made read-only") << QByteArray("a\t1\t\r\n") << QStringLiteral("read-only");
}

void TestHistory::fileFollowsList()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QString, meddling);
    if (earlier != "-")
        writeFile(logPath(), earlier);
    // Unbounded, so the second entry is an append to whatever file now lies at the path.
    m_log->setOptions(false, 500, false);
    m_log->load();
    m_log->historize(QStringLiteral("Premier"));
    QCOMPARE(readFile(logPath()), Win1252::encodeLines(m_log->lines()));

    bool failed = false;
    if (meddling == QLatin1String("remove")) {
        QVERIFY(QFile::remove(logPath()));
    } else if (meddling == QLatin1String("replace")) {
        const QString other = m_dir->filePath(QStringLiteral("autre.log"));
        writeFile(other, "z\t9\t\r\n");
        // rename() puts a different file in place under the same path, which leaves the log's
        // earlier file behind.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(logPath()).constData()) ==
                0);
    } else if (meddling == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(logPath(), QFileDevice::ReadOwner));
        // Only an ordinary user is refused: the super-user may write anywhere.
        failed = ::geteuid() != 0;
    }
    // Root never fails; for anyone else the write must throw, and once write permission is back
    // the next entry must bring the file back in line with the list.
    try {
        m_log->historize(QStringLiteral("Second"));
        QVERIFY(!failed);
    } catch (const PixError& e) {
        QVERIFY2(failed, qPrintable(ErrorText(e)));
        QVERIFY(QFile::setPermissions(logPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_log->historize(QStringLiteral("Troisième"));
    }
    QCOMPARE(readFile(logPath()), Win1252::encodeLines(m_log->lines()));
    QCOMPARE(HistoryLog::splitLine(m_log->lines().last()).at(1),
             failed ? QStringLiteral("Troisième") : QStringLiteral("Second"));
}

void TestHistory::killedWriterLeavesWholeLines_data()
{
    QTest::addColumn<bool>("useLimit");
    QTest::newRow("appending") << false;
    QTest::newRow("rewriting") << true;
}

// A program killed while it writes its history leaves only whole lines behind, and the next run
// goes on from them.
void TestHistory::killedWriterLeavesWholeLines()
{
    QFETCH(bool, useLimit);
    static const QRegularExpression whole(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\tEntrée \\d+ d'une ligne assez longue "
                       "pour changer de page souvent\\t10\\.0\\.0\\.\\d \\((alpha|beta)?\\.?(example)?\\)$"));
    // The child counts the entries it recorded, so the kill falls after a chosen one, early or
    // late, however slowly the child runs.
    void* shared =
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    QVERIFY(shared != MAP_FAILED);
    // The atomic is built in place in the mapped page and is never destroyed, only unmapped.
    auto* recorded = new (shared) std::atomic<int>(0);
    const auto unmap = qScopeGuard([shared] { ::munmap(shared, sizeof(std::atomic<int>)); });
    for (int run = 0; run < 12; ++run) {
        recorded->store(0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child loads what earlier runs left, so each run also checks that a file cut
            // short by a kill is read back correctly.
            HistoryLog log;
            log.setFilePath(logPath());
            log.setHostLookup(fakeLookup);
            log.setOptions(useLimit, 300, false);
            try {
                log.load();
                for (int i = 0;; ++i) {
                    log.historize(
                        QStringLiteral("Entrée %1 d'une ligne assez longue pour changer de page souvent")
                            .arg(i),
                        QStringLiteral("10.0.0.%1").arg(1 + i % 3));
                    recorded->fetch_add(1);
                }
            } catch (...) {
                // -1 tells the parent the child stopped on an error instead of being killed.
                recorded->store(-1);
            }
            ::_exit(1);
        }
        int status = 0;
        // If the wait below fails and returns early, the guard still kills and reaps the child.
        auto reap = qScopeGuard([child, &status] {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        });
        // 1 + (run × 97) % 400 spreads the kill points: run 0 gives 1, run 1 gives 98, run 5 gives
        // 1 + 485 % 400 = 86.
        const int target = 1 + (run * 97) % 400;
        // Entries are written by the log's own thread: the kill also waits for a whole line.
        QTRY_VERIFY_WITH_TIMEOUT((recorded->load() >= target && readFile(logPath()).contains("\r\n")) ||
                                     recorded->load() < 0,
                                 60000);
        reap.dismiss();
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));

        // A kill can stop an append at a page boundary, inside its last line; everything before
        // it is whole lines.
        const QByteArray bytes = readFile(logPath());
        // lastIndexOf returns -1 when there is no CRLF, which makes wholeEnd 1 and fails the next
        // check.
        const qsizetype wholeEnd = bytes.lastIndexOf("\r\n") + 2;
        QVERIFY(wholeEnd >= 2);
        const QStringList lines = Win1252::decodeLines(bytes.left(wholeEnd));
        // A bound of 300 keeps at most 300 + 1 lines.
        if (useLimit)
            QVERIFY(lines.size() <= 301);
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }
}

void TestHistory::antiFloodFromManyThreads()
{
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    m_log->setOptions(true, 500, true);
    std::vector<std::thread> threads;
    HistoryLog* log = m_log.get();
    // t % 2 splits the threads between two addresses, 400 requests each: one line and one lookup
    // per address.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([log, t] {
            for (int i = 0; i < kEach; ++i)
                log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.%1").arg(1 + t % 2));
        });
    }
    for (auto& thread : threads)
        thread.join();

    QCOMPARE(fileLines().size(), 2);
    const ClientTable clients = m_log->clients();
    QCOMPARE(clients.size(), 2);
    QCOMPARE(clients.at(0).second.AccessCount + clients.at(1).second.AccessCount, kThreads * kEach);
    QCOMPARE(clients.at(0).second.AccessCount, kThreads * kEach / 2);
    QCOMPARE(m_lookups->load(), 2);
}

void TestHistory::writeFailureKeepsLine()
{
    HistoryRows rows;
    connect(m_log.get(), &HistoryLog::rowsAdded, this, [&rows](const HistoryRows& added) { rows += added; });
    m_log->historize(QStringLiteral("Premier"));

    // A folder in the way of the file's new name: the rename cannot replace it.
    const QString blocked = m_dir->filePath(QStringLiteral("bloqué.log"));
    QVERIFY(QDir().mkpath(blocked));
    m_log->setFilePath(blocked);
    try {
        m_log->historize(QStringLiteral("Perdu ?"));
        QFAIL("the failed write was not reported");
    } catch (const PixError& e) {
        QVERIFY2(ErrorText(e).contains(blocked), qPrintable(ErrorText(e)));
    }
    // The entry whose write failed stays in the list.
    QCOMPARE(m_log->lines().size(), 2);
    QCOMPARE(HistoryLog::splitLine(m_log->lines().last()).at(1), QStringLiteral("Perdu ?"));

    // The next entry writes the whole list, and only the written entries reach the window.
    m_log->setFilePath(logPath());
    m_log->historize(QStringLiteral("Troisième"));
    QCOMPARE(fileLines(), m_log->lines());
    QCOMPARE(fileLines().size(), 3);
    // The failed entry was not written, so it never reached the window: only two rows arrive.
    QTRY_COMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).message, QStringLiteral("Premier"));
    QCOMPARE(rows.at(1).message, QStringLiteral("Troisième"));
}

void TestHistory::saveAtExit()
{
    // Saving a log that has no lines and was never loaded creates no file.
    m_log->saveAtExit();
    QVERIFY(!QFile::exists(logPath()));

    writeFile(logPath(), QByteArray("a\t1\t\r\nb\t2\t\r\n"));
    m_log->load();
    QFile::remove(logPath());
    // The file removed after the load is written again from the list.
    m_log->saveAtExit();
    QCOMPARE(readFile(logPath()), QByteArray("a\t1\t\r\nb\t2\t\r\n"));
}

void TestHistory::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("three fields") << QStringLiteral("t\tm\td") << QStringList{"t", "m", "d"};
    QTest::newRow("empty details") << QStringLiteral("t\tm\t") << QStringList{"t", "m", ""};
    QTest::newRow("two tabs in a row") << QStringLiteral("t\t\td") << QStringList{"t", "", "d"};
    QTest::newRow("missing fields") << QStringLiteral("t") << QStringList{"t", "", ""};
    QTest::newRow("after a third tab ignored")
        << QStringLiteral("t\tm\td\textra\tmore") << QStringList{"t", "m", "d"};
}

void TestHistory::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    // splitLine always gives three fields, fills the missing ones with empty text and drops
    // everything from a third tab on.
    QCOMPARE(HistoryLog::splitLine(line), fields);
}

void TestHistory::reverseLookup_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    // The loopback is named without asking the name service, whatever the hosts file holds.
    QTest::newRow("loopback has a name") << QStringLiteral("127.0.0.1") << QStringLiteral("localhost");
    QTest::newRow("anywhere in 127/8") << QStringLiteral("127.45.6.7") << QStringLiteral("localhost");
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << QStringLiteral("localhost");
    QTest::newRow("IPv6 loopback written out")
        << QStringLiteral("0:0:0:0:0:0:0:1") << QStringLiteral("localhost");
    QTest::newRow("IPv4 loopback mapped to IPv6")
        << QStringLiteral("::ffff:127.0.0.1") << QStringLiteral("localhost");
    // Text that is not an address, and empty text, both give an empty name.
    QTest::newRow("not an address") << QStringLiteral("pas une adresse") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestHistory::reverseLookup()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QCOMPARE(IpToHostName(address), host);
}

void TestHistory::handedLookupNamesTheHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
}

void TestHistory::handedLookupNamesTheHost()
{
    // The program hands the system's reverse lookup to its log.
    QFETCH(QString, address);
    HistoryLog log;
    log.setFilePath(logPath());
    log.setOptions(true, 500, false);
    // The real IpToHostName, which names each loopback form localhost, as reverseLookup shows.
    log.setHostLookup(&IpToHostName);
    log.historize(QStringLiteral("Par le programme"), address);
    // value(0) gives an empty line if the file has none, so the field checks fail instead of
    // reading out of range.
    const QStringList fields = HistoryLog::splitLine(fileLines().value(0));
    QCOMPARE(fields.at(1), QStringLiteral("Par le programme"));
    QCOMPARE(fields.at(2), address + QStringLiteral(" (localhost)"));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
