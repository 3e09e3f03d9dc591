#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/gui/AviCap.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/TfrmSource.h"
#include "intl/Language.h"
#include "platform/AtomicFile.h"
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
    void open() override { throw PixError(QStringLiteral("Périphérique occupé\r\nréessayez")); }
};

int g_opened = 0;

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
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestConnectDriver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir->path() + "/data").toUtf8());
    ProgramFolder::reset();
    HistoryLog::instance().setFilePath(m_dir->path() + "/pixamoor.log");
    LoadLanguageTable("FR");
    TfrmPixamoor::setDriverListForTests(drivers());
    g_opened = 0;
}

void TestConnectDriver::errorKeepsCurrentDriver()
{
    TfrmPixamoor w{CommandLine{}};
    w.ConnectDriver(0);
    QCOMPARE(w.DriverIndex, 0);
    try {
        w.ConnectDriver(1);
        QFAIL("no error raised");
    } catch (const PixError& e) {
        QCOMPARE(e.text(), QStringLiteral("Driver non compatible, ou erreur de driver"));
    }
    QCOMPARE(w.DriverIndex, 0);
    QVERIFY(w.action("actSource")->isEnabled());
    const QString last = HistoryLog::instance().lines().last();
    QVERIFY2(last.endsWith("\tErreur VFW : Périphérique occupé¶ réessayez\t"), qPrintable(last));
}

void TestConnectDriver::sameIndexRefreshes()
{
    TfrmPixamoor w{CommandLine{}};
    w.ConnectDriver(0);
    QCOMPARE(g_opened, 1);
    CaptureDevice* before = w.device();
    w.ConnectDriver(0);
    QCOMPARE(g_opened, 1);
    QCOMPARE(w.device(), before);
    QVERIFY(w.action("actFormat")->isEnabled());
    QVERIFY(w.action("actImage")->isEnabled());
    QVERIFY(!w.action("actDisplay")->isEnabled());
}

void TestConnectDriver::cancelKeepsDriver()
{
    TfrmPixamoor w{CommandLine{}};
    w.ConnectDriver(2);
    TfrmSource::setNextAnswer(-1);
    w.actSourceExecute();
    QCOMPARE(w.DriverIndex, 2);
    QCOMPARE(g_opened, 1);
}

void TestConnectDriver::chooseOther()
{
    TfrmPixamoor w{CommandLine{}};
    w.ConnectDriver(0);
    TfrmSource::setNextAnswer(2);
    w.actSourceExecute();
    QCOMPARE(w.DriverIndex, 2);
    QCOMPARE(g_opened, 2);
}

void TestConnectDriver::formatGrowsWindow()
{
    TfrmPixamoor w{CommandLine{}};
    w.ConnectDriver(0);
    QCOMPARE(w.aviCap()->size(), QSize(640, 480));
    const QSize before = w.clientArea()->size();
    FormatDialog::setNextAnswer(QSize(1280, 720));
    w.actFormatExecute();
    QCOMPARE(w.device()->frameSize(), QSize(1280, 720));
    QCOMPARE(w.aviCap()->size(), QSize(1280, 720));
    QCOMPARE(w.panImg()->size(), w.panelCam()->size());
    QVERIFY(w.clientArea()->width() > before.width() + 1000);
    QVERIFY(w.clientArea()->height() > before.height() + 200);
}

void TestConnectDriver::savedDriverAnyCase()
{
    QFile ini(m_dir->path() + "/pixamoor.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Setup]\r\nDriver=SECONDE MIRE\r\nPreview=0\r\n");
    ini.close();
    TfrmPixamoor w{CommandLine{}};
    QCOMPARE(w.DriverIndex, 2);
    QVERIFY(w.aviCap()->isVisibleTo(&w));
    // Saved back under the list's own spelling.
    QVERIFY(w.FormCloseQuery());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("Driver=Seconde mire\r\n"));
}

PIXAMOOR_TEST_MAIN(TestConnectDriver)
#include "tst_connect_driver.moc"
