/*
 * Checks how the main window switches camera drivers from a fixed list of three: two test patterns
 * that count their opens in g_opened and, between them, a camera whose open throws. init gives
 * each test its own temporary home, log file, French language table, a 3840x2160 screen and a
 * zeroed counter, so every test builds a fresh StartedWindow. The tests then read the publisher's
 * driver index, the open count, action states, widget sizes, the log's last line and the saved ini
 * file.
 */
#include "QuietHome.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "StartedWindow.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/gui/AviCap.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/TfrmSource.h"
#include "intl/Language.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A camera that cannot be opened, with a two-line driver error.
class BusyDevice : public TestPatternDevice
{
public:
    // The two-line message lets errorKeepsCurrentDriver check how a line break is written to the
    // log.
    void open() override
    {
        throw PixError(ErrorKey::Text, {QStringLiteral("Périphérique occupé\r\nréessayez")});
    }
};

// Only indexes 0 and 2 raise this count, so a test can tell whether a driver was really opened
// again.
int g_opened = 0;

// Tests pick drivers by position here: 0 and 2 open, 1 always throws.
QList<DriverEntry> drivers()
{
    return {
        {QStringLiteral("Mire de test Pixamoor"),
         [] {
             ++g_opened;
             return std::make_unique<TestPatternDevice>();
         }},
        {QStringLiteral("Caméra occupée"), [] { return std::make_unique<BusyDevice>(); }},
        {QStringLiteral("Seconde mire"),
         [] {
             ++g_opened;
             return std::make_unique<TestPatternDevice>();
         }},
    };
}
} // namespace

class TestConnectDriver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void errorKeepsCurrentDriver();
    void sameIndexRefreshes();
    void cancelKeepsDriver();
    void chooseOther();
    void formatGrowsWindow();
    void savedDriverAnyCase();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    static QAction* act(const TfrmPixamoor& w, const char* name)
    {
        return w.findChild<QAction*>(QString::fromLatin1(name));
    }
    static QWidget* panel(const TfrmPixamoor& w, const char* name)
    {
        return w.findChild<QWidget*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    Services m_services;
};

void TestConnectDriver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir->path() + "/data").toUtf8());
    QVERIFY(quietHome(m_dir->path()));
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->path() + "/pixamoor.log");
    LoadLanguageTable("FR");
    m_services.drivers = drivers;
    // A screen where the window grows to the camera's size without shrinking its pictures.
    m_services.screenArea = [] { return QRect(0, 0, 3840, 2160); };
    g_opened = 0;
}

void TestConnectDriver::errorKeepsCurrentDriver()
{
    StartedWindow w{CommandLine{}, m_history, m_services};
    w.ConnectDriver(0);
    QCOMPARE(w.publisher().driverIndex(), 0);
    try {
        w.ConnectDriver(1);
        QFAIL("no error raised");
    } catch (const PixError& e) {
        // The device throws with ErrorKey::Text, yet the caller gets ErrorKey::Driver.
        QCOMPARE(e.key(), ErrorKey::Driver);
    }
    QCOMPARE(w.publisher().driverIndex(), 0);
    QVERIFY(act(w, "actSource")->isEnabled());
    const QString last = m_history.lines().last();
    // The CRLF shows up in the log as a pilcrow followed by a space, keeping the entry on one
    // line.
    QVERIFY2(last.endsWith("\tErreur VFW : Périphérique occupé¶ réessayez\t"), qPrintable(last));
}

void TestConnectDriver::sameIndexRefreshes()
{
    StartedWindow w{CommandLine{}, m_history, m_services};
    w.ConnectDriver(0);
    QCOMPARE(g_opened, 1);
    w.ConnectDriver(0);
    // Connecting the index already in use refreshes the actions without a second open, so the
    // count stays at 1.
    QCOMPARE(g_opened, 1);
    QCOMPARE(w.publisher().driverIndex(), 0);
    QVERIFY(act(w, "actFormat")->isEnabled());
    QVERIFY(act(w, "actImage")->isEnabled());
    QVERIFY(!act(w, "actDisplay")->isEnabled());
}

void TestConnectDriver::cancelKeepsDriver()
{
    StartedWindow w{CommandLine{}, m_history, m_services};
    w.ConnectDriver(2);
    // -1 makes the source dialog answer as a cancel, so driver 2 stays and nothing more is opened.
    TfrmSource::setNextAnswer(-1);
    w.actSourceExecute();
    QCOMPARE(w.publisher().driverIndex(), 2);
    QCOMPARE(g_opened, 1);
}

void TestConnectDriver::chooseOther()
{
    StartedWindow w{CommandLine{}, m_history, m_services};
    w.ConnectDriver(0);
    // Choosing index 2 opens the second test pattern, which makes the second open of this test.
    TfrmSource::setNextAnswer(2);
    w.actSourceExecute();
    QCOMPARE(w.publisher().driverIndex(), 2);
    QCOMPARE(g_opened, 2);
}

void TestConnectDriver::formatGrowsWindow()
{
    StartedWindow w{CommandLine{}, m_history, m_services};
    w.ConnectDriver(0);
    // A test pattern with no size set shows 640x480 in the capture widget.
    QCOMPARE(w.findChild<AviCap*>()->size(), QSize(640, 480));
    const QSize before = panel(w, "client")->size();
    FormatDialog::setNextAnswer(QSize(1280, 720));
    w.actFormatExecute();
    QCOMPARE(w.publisher().camera().frameSize(), QSize(1280, 720));
    QCOMPARE(w.findChild<AviCap*>()->size(), QSize(1280, 720));
    QCOMPARE(panel(w, "panImg")->size(), panel(w, "panelCam")->size());
    // The sizes are compared with the earlier ones, and the large screen area from init lets the
    // window grow this much.
    QVERIFY(panel(w, "client")->width() > before.width() + 1000);
    QVERIFY(panel(w, "client")->height() > before.height() + 200);
}

void TestConnectDriver::savedDriverAnyCase()
{
    QFile ini(m_dir->path() + "/pixamoor.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The driver name is written in capitals, so finding index 2 shows that the lookup ignores
    // case.
    ini.write("[Setup]\r\nAutoCheck=0\r\nDriver=SECONDE MIRE\r\nPreview=0\r\n");
    ini.close();
    StartedWindow w{CommandLine{}, m_history, m_services};
    QCOMPARE(w.publisher().driverIndex(), 2);
    QVERIFY(w.findChild<AviCap*>()->isVisibleTo(&w));
    // Saved back under the list's own spelling.
    QVERIFY(w.FormCloseQuery());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("Driver=Seconde mire\r\n"));
}

PIXAMOOR_TEST_MAIN(TestConnectDriver)
#include "tst_connect_driver.moc"
