// The local archive writes its copies away from the caller, in order, with a bounded backlog.

#include "imaging/LocalArchive.h"
#include "intl/Language.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {
// What the archive's thread reported, in order.
struct Reports
{
    std::mutex mutex;
    QStringList errors;
    int dropped = 0;

    LocalArchive::Listener listener()
    {
        return [this](const QString& error, int n) {
            std::lock_guard lock(mutex);
            errors << error;
            dropped += n;
        };
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(errors.size());
    }
};

const QDateTime kStart(QDate(2026, 12, 17), QTime(5, 3, 0));
} // namespace

class TestLocalArchive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void slowDiskHoldsNobody();
    void failuresAreReported_data();
    void failuresAreReported();

private:
    QTemporaryDir m_dir;
};

void TestLocalArchive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    LoadLanguageTable(QStringLiteral("FR"));
}

// A disk that takes its time with the first copy: the caller never waits, the copies keep their
// order, and beyond the backlog the oldest waiting ones are dropped and counted.
void TestLocalArchive::slowDiskHoldsNobody()
{
    QSemaphore inside;
    QSemaphore gate;
    std::mutex mutex;
    QStringList written;
    Reports reports;
    {
        LocalArchive archive(reports.listener());
        archive.setWriter([&](const QString& path, const QByteArray&) {
            inside.release();
            gate.acquire();
            std::lock_guard lock(mutex);
            written << QFileInfo(path).fileName();
        });
        const QString folder = m_dir.filePath(QStringLiteral("slow"));
        archive.keep("first", kStart, folder, 0);
        QVERIFY(inside.tryAcquire(1, 10000));
        // The first copy is being written and stays so until the gate opens.
        constexpr int kMore = LocalArchive::kBacklog + 5;
        for (int i = 1; i <= kMore; ++i)
            archive.keep("next", kStart.addSecs(i), folder, 0);
        QCOMPARE(reports.count(), 0);
        gate.release(1 + kMore);
        QTRY_COMPARE(reports.count(), 1 + LocalArchive::kBacklog);

        QStringList expected{LocalArchive::fileName(kStart)};
        for (int i = kMore - LocalArchive::kBacklog + 1; i <= kMore; ++i)
            expected << LocalArchive::fileName(kStart.addSecs(i));
        std::lock_guard lock(mutex);
        QCOMPARE(written, expected);
    }
    QCOMPARE(reports.errors, QStringList(1 + LocalArchive::kBacklog, QString()));
    QCOMPARE(reports.dropped, 5);
}

void TestLocalArchive::failuresAreReported_data()
{
    QTest::addColumn<QString>("folder"); // under the test's folder
    QTest::addColumn<QString>("named");  // what the error names; empty: no error
    QTest::newRow("folder under a file") << "notes.txt/sub"
                                         << "notes.txt/sub";
    QTest::newRow("file name taken by a folder") << "taken"
                                                 << "taken/" + LocalArchive::fileName(kStart);
    QTest::newRow("fine") << "fine"
                          << "";
}

// Real failures of the disk come back as the error's text, and the next copy is tried anew.
void TestLocalArchive::failuresAreReported()
{
    QFETCH(QString, folder);
    QFETCH(QString, named);
    QFile file(m_dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("taken/") + LocalArchive::fileName(kStart))));

    Reports reports;
    LocalArchive archive(reports.listener());
    archive.keep("picture", kStart, m_dir.filePath(folder), 0);
    archive.keep("picture", kStart.addSecs(1), m_dir.filePath(QStringLiteral("fine")), 0);
    QTRY_COMPARE(reports.count(), 2);
    std::lock_guard lock(reports.mutex);
    if (named.isEmpty())
        QCOMPARE(reports.errors.first(), QString());
    else
        QVERIFY2(reports.errors.first().contains(m_dir.filePath(named)), qPrintable(reports.errors.first()));
    QCOMPARE(reports.errors.last(), QString());
    QCOMPARE(reports.dropped, 0);
    QFile kept(m_dir.filePath(QStringLiteral("fine/") + LocalArchive::fileName(kStart.addSecs(1))));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("picture"));
}

QTEST_GUILESS_MAIN(TestLocalArchive)
#include "tst_local_archive.moc"
