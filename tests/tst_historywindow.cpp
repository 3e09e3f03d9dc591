/*
 * Tests the history window against a HistoryLog that writes into a temporary directory, uses a
 * fixed clock and a fake host lookup, so every row carries the same French-formatted time stamp.
 * Each test gets a fresh directory, log and window from init, and cleanup destroys them in reverse
 * order, the window first, since it was built on a reference to the log. The tests feed entries
 * through historize, sometimes from several threads, then check the tree's rows, selection, column
 * widths, tooltips, a double-click summary box and the closed signal. QTRY_ checks are used where
 * rows reach the list through the event loop rather than at once.
 */
#include "FakeHosts.h"
#include "TestMain.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "intl/Language.h"
#include "platform/RegionalFormat.h"
#include "platform/Win1252.h"
#include "platform/gui/MessageBoxes.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <thread>
#include <vector>

namespace {
// Collects one column's text from every top-level row in order, so a whole column can be checked
// with one QCOMPARE; an empty list gives an empty QStringList.
QStringList rowTexts(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}
} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showRefillsWithEntriesMadeWhileHidden();
    void newEntryIsSelectedLastRow();
    void rowsFromThreadsArriveInOrder();
    void showingWithRowsPendingAddsNoneTwice();
    void boundAppliesToRows();
    void lastColumnTakesTheRest();
    void doubleClickSummary();
    void closeEmitsClosedWhenHidden();

private:
    void entries(int count, const QString& prefix);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryLog> m_log;
    std::unique_ptr<TfrmLog> m_window;
};

void TestHistoryWindow::initTestCase()
{
    // A French locale puts the day first, so 5 March 2024 14:07:09 prints as "05/03/2024
    // 14:07:09", which the expected strings below rely on.
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    // Loaded once for the whole run, before any window is built.
    LoadLanguageTable(QStringLiteral("US"));
}

void TestHistoryWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = std::make_unique<HistoryLog>();
    // The log file lives in this test's own directory, so no test sees lines left by another.
    m_log->setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
    m_log->setHostLookup(fakeLookup);
    // Every entry gets this same stamp, so expected rows never depend on when the test runs.
    m_log->setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    // Built last, once the log is fully set up.
    m_window = std::make_unique<TfrmLog>(*m_log);
}

void TestHistoryWindow::cleanup()
{
    m_window.reset();
    m_log.reset();
    m_dir.reset();
}

// Numbers entries from 1 with no details, e.g. entries(2, "Caché") adds "Caché 1" and "Caché 2".
void TestHistoryWindow::entries(int count, const QString& prefix)
{
    for (int i = 1; i <= count; ++i)
        m_log->historize(QStringLiteral("%1 %2").arg(prefix).arg(i));
}

void TestHistoryWindow::showRefillsWithEntriesMadeWhileHidden()
{
    m_log->historize(QStringLiteral("*** Démarrage ***"));
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
    // Even after queued events run, the hidden window's list stays empty.
    QCoreApplication::processEvents();
    QTreeWidget* list = m_window->Liste();
    QCOMPARE(list->topLevelItemCount(), 0);

    // Showing fills the list from the log's lines; the second row's details come from the fake
    // lookup, and the last row is made current.
    m_window->show();
    QCOMPARE(rowTexts(list, 0), (QStringList{"05/03/2024 14:07:09", "05/03/2024 14:07:09"}));
    QCOMPARE(rowTexts(list, 1), (QStringList{"*** Démarrage ***", "Image demandée"}));
    QCOMPARE(rowTexts(list, 2), (QStringList{"", "10.0.0.1 (alpha.example)"}));
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QVERIFY(list->updatesEnabled());

    // Hidden again, entries go to the lines only; the next show brings them in.
    m_window->hide();
    entries(2, QStringLiteral("Caché"));
    QCoreApplication::processEvents();
    // While hidden, the two new entries add no rows.
    QCOMPARE(list->topLevelItemCount(), 2);
    m_window->show();
    QCOMPARE(rowTexts(list, 1).mid(2), (QStringList{"Caché 1", "Caché 2"}));
}

void TestHistoryWindow::newEntryIsSelectedLastRow()
{
    m_window->show();
    m_log->historize(QStringLiteral("Premier"));
    m_log->historize(QStringLiteral("Second"));
    QTreeWidget* list = m_window->Liste();
    // Rows for entries made while shown come through the event loop, hence the retry.
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(rowTexts(list, 1), (QStringList{"Premier", "Second"}));
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QVERIFY(list->topLevelItem(1)->isSelected());
}

// Four threads add 50 entries each, 200 in all; the check is that rows follow the log's line
// order, whatever interleaving the threads produced.
void TestHistoryWindow::rowsFromThreadsArriveInOrder()
{
    m_window->show();
    std::vector<std::thread> threads;
    HistoryLog* log = m_log.get();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([log, t] {
            for (int i = 0; i < 50; ++i)
                log->historize(QStringLiteral("T%1-%2").arg(t).arg(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    QTreeWidget* list = m_window->Liste();
    QTRY_COMPARE(list->topLevelItemCount(), 200);
    QStringList messages;
    for (const QString& line : m_log->lines())
        messages << HistoryLog::splitLine(line).at(1);
    QCOMPARE(rowTexts(list, 1), messages);
}

// Rows queued before the hide are still pending when show refills from the lines; each entry must
// appear exactly once.
void TestHistoryWindow::showingWithRowsPendingAddsNoneTwice()
{
    m_window->show();
    entries(3, QStringLiteral("Avant"));
    // The rows of those entries are still on their way when the window is shown again.
    m_window->hide();
    m_window->show();
    entries(2, QStringLiteral("Après"));
    QTreeWidget* list = m_window->Liste();
    QTRY_COMPARE(rowTexts(list, 1).size(), 5);
    // Runs any late events so a duplicate row would show up before the exact comparison.
    QCoreApplication::processEvents();
    QCOMPARE(rowTexts(list, 1), (QStringList{"Avant 1", "Avant 2", "Avant 3", "Après 1", "Après 2"}));
}

void TestHistoryWindow::boundAppliesToRows()
{
    // A longer file from an earlier run shows its newest lines only.
    QStringList earlier;
    for (int i = 1; i <= 10; ++i)
        earlier << QStringLiteral("01/01/2024 10:00:00\tAncienne %1\t").arg(i);
    QFile file(m_log->filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Win1252::encodeLines(earlier));
    file.close();
    m_log->load();
    // With these options the list below shows the last four of the ten loaded lines, and after two
    // more entries still four rows, the two oldest gone.
    m_log->setOptions(true, 3, false);

    m_window->show();
    QTreeWidget* list = m_window->Liste();
    QCOMPARE(rowTexts(list, 1), (QStringList{"Ancienne 7", "Ancienne 8", "Ancienne 9", "Ancienne 10"}));

    entries(2, QStringLiteral("Nouvelle"));
    QTRY_COMPARE(rowTexts(list, 1).last(), QStringLiteral("Nouvelle 2"));
    QCOMPARE(rowTexts(list, 1), (QStringList{"Ancienne 9", "Ancienne 10", "Nouvelle 1", "Nouvelle 2"}));
}

void TestHistoryWindow::lastColumnTakesTheRest()
{
    QTreeWidget* list = m_window->Liste();
    QCOMPARE(list->objectName(), QStringLiteral("Liste"));
    QCOMPARE(m_window->objectName(), QStringLiteral("frmLog"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("Complément"));
    // Header sections cannot be clicked.
    QVERIFY(!list->header()->sectionsClickable());
    const QString longMessage =
        QStringLiteral("*** Démarrage de Pixamoor 1.0.0.1 du 16 Décembre 2026 19:14:19 ***");
    const QString details = QStringLiteral("10.0.0.1 (alpha.example)");
    m_log->historize(longMessage);
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
    // Too narrow for the long message at this size.
    m_window->resize(556, 356);
    m_window->show();
    const int edge = list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list);
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // The width the last column should take: the viewport minus the first two columns.
    auto rest = [&] { return list->viewport()->width() - list->columnWidth(0) - list->columnWidth(1); };
    auto total = [&] { return list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2); };

    // Too narrow for all of it (the vertical layout's panel): time stamps and details whole and
    // in sight, the messages cut down (not below their title) and whole in their hint.
    const QString stamp = RegionalFormat::dateTimeText(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
    QVERIFY(list->columnWidth(0) > list->fontMetrics().horizontalAdvance(stamp));
    QVERIFY(list->columnWidth(2) > list->fontMetrics().horizontalAdvance(details));
    QVERIFY2(list->columnWidth(1) < list->fontMetrics().horizontalAdvance(longMessage),
             qPrintable(QString::number(list->columnWidth(1))));
    QVERIFY(list->columnWidth(1) >= list->header()->sectionSizeHint(1));
    // The three columns fill the viewport exactly, so no horizontal scroll bar is needed.
    QCOMPARE(total(), list->viewport()->width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The cut message stays readable in full through its tooltip.
    QCOMPARE(list->topLevelItem(0)->toolTip(1), longMessage);
    QCOMPARE(list->topLevelItem(1)->toolTip(2), details);

    // Wide enough, the messages are whole again and the last column takes whatever the first two
    // leave.
    m_window->resize(list->columnWidth(0) + list->fontMetrics().horizontalAdvance(longMessage) + 400, 356);
    QTRY_VERIFY2(list->columnWidth(1) > list->fontMetrics().horizontalAdvance(longMessage),
                 qPrintable(QString::number(list->columnWidth(1))));
    QTRY_COMPARE(list->columnWidth(2), rest());
    const int before = list->columnWidth(2);
    QVERIFY(before > 300);
    m_window->resize(m_window->width() + 100, 356);
    // Widening the window by 100 pixels gives all of it to the last column.
    QTRY_COMPARE(list->columnWidth(2), before + 100);
    list->header()->resizeSection(1, list->columnWidth(1) + 50);
    // Widening the message column by 50 takes 50 from the last one; narrowing the first column by
    // 50 gives it back.
    QCOMPARE(list->columnWidth(2), before + 50);
    list->header()->resizeSection(0, list->columnWidth(0) - 50);
    QCOMPARE(list->columnWidth(2), before + 100);

    // Short messages only: the message column shrinks to them at the next show, the last one
    // stretches to the list's edge while no vertical scroll bar shows, and to the bar once it does.
    m_window->hide();
    // A separate log with its own file and no host lookup, shown in a second window.
    auto fresh = std::make_unique<HistoryLog>();
    fresh->setFilePath(m_dir->filePath(QStringLiteral("short.log")));
    fresh->setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    fresh->historize(QStringLiteral("Court"));
    TfrmLog shortWindow(*fresh);
    shortWindow.resize(556, 356);
    shortWindow.show();
    QTreeWidget* shortList = shortWindow.Liste();
    QVERIFY(shortList->columnWidth(1) < 283);
    QVERIFY(shortList->columnWidth(1) >= shortList->header()->sectionSizeHint(1));
    const int sum = shortList->columnWidth(0) + shortList->columnWidth(1) + shortList->columnWidth(2);
    // With no vertical scroll bar the columns reach the list's inner edge, its width less both
    // frame edges.
    QCOMPARE(sum, shortList->width() - 2 * edge);
    // Sixty more entries make the vertical scroll bar appear, and the columns then stop at it.
    for (int i = 0; i < 60; ++i)
        fresh->historize(QStringLiteral("Court %1").arg(i));
    QTRY_VERIFY(shortList->verticalScrollBar()->isVisible());
    QTRY_COMPARE(shortList->columnWidth(0) + shortList->columnWidth(1) + shortList->columnWidth(2),
                 shortList->width() - 2 * edge - scrollBar);
}

void TestHistoryWindow::doubleClickSummary()
{
    m_window->show();
    QWidget* viewport = m_window->Liste()->viewport();
    const int shown = MessageBoxes::shownCount();
    // With the default options a double-click opens no box.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(MessageBoxes::shownCount(), shown);

    // After this call the double-click below opens a summary box.
    m_log->setOptions(true, 500, true);
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("192.0.2.7"));
    m_log->historize(QStringLiteral("Image demandée"), QStringLiteral("10.0.0.1"));
    // A preset answer so the summary box does not wait for a user.
    MessageBoxes::setNextAnswer(QMessageBox::Ok);
    // Anywhere in the list, on a row or not.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
    QCOMPARE(MessageBoxes::shownCount(), shown + 1);
    QCOMPARE(
        MessageBoxes::lastText(),
        QStringLiteral("Access count : 2\tLast access : 05/03/2024 14:07:09\t10.0.0.1\t(alpha.example)\r\n"
                       "Access count : 1\tLast access : 05/03/2024 14:07:09\t192.0.2.7\t()\r\n"));
}

void TestHistoryWindow::closeEmitsClosedWhenHidden()
{
    m_window->show();
    bool hiddenWhenTold = false;
    TfrmLog* window = m_window.get();
    // Connected before the spy, so the window's state is read at the moment closed is emitted.
    connect(window, &TfrmLog::closed, this,
            [window, &hiddenWhenTold] { hiddenWhenTold = window->isHidden(); });
    QSignalSpy closed(window, &TfrmLog::closed);
    QVERIFY(window->close());
    QCOMPARE(closed.size(), 1);
    QVERIFY(hiddenWhenTold);

    // Hiding without closing, as a panel does when it folds away, is no close.
    window->show();
    // A plain hide leaves the count at one.
    window->hide();
    QCOMPARE(closed.size(), 1);
}

// Expands to the test runner's main for this class.
PIXAMOOR_TEST_MAIN(TestHistoryWindow)

#include "tst_historywindow.moc"
