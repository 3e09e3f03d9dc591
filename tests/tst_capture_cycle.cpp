#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/Settings.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A device that fails to grab, as an unplugged camera does.
class FailingDevice : public TestPatternDevice
{
public:
    bool grabFrame() override { return false; }
};

class TestCaptureCycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void slotsRotate();
    void firstCycleUploadsPreviousSlot();
    void failedStepStillAdvances();
    void timerRule_data();
    void timerRule();
    void freqZeroNeverTicks();
    void showJpgOff();
    void offlinePicture_data();
    void offlinePicture();
    void jpegQuality();
    void jpegWriteFailure();
    void corruptJpegIsAnError();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    Settings m_settings;
    TestPatternDevice m_device;
    bool m_live = true;
    std::unique_ptr<CaptureCycle> m_cycle;
};

void TestCaptureCycle::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    ProgramFolder::reset();
    m_settings = Settings::defaults();
    QDir().mkpath(m_settings.PathCapture);
    m_device.setFrameSize({320, 240});
    m_device.open();
    m_live = true;
    m_cycle = std::make_unique<CaptureCycle>(m_settings);
    m_cycle->isLive = [this] { return m_live; };
    m_cycle->device = [this] { return &m_device; };
}

void TestCaptureCycle::slotsRotate()
{
    QStringList written;
    for (int i = 0; i < 4; ++i) {
        const QString jpg = m_cycle->CaptureFileName("Capture", ".jpg", true);
        QFile::remove(jpg);
        m_cycle->TimerTimer();
        QVERIFY2(QFileInfo::exists(jpg), qPrintable(jpg));
        written << QFileInfo(jpg).fileName();
        // Outside a cycle the current slot holds the newest finished picture.
        QCOMPARE(m_cycle->CaptureFileName("Capture", ".jpg", false), m_settings.PathCapture + written.last());
    }
    QCOMPARE(written, (QStringList{"Capture1.jpg", "Capture2.jpg", "Capture3.jpg", "Capture1.jpg"}));
    QVERIFY(QFileInfo::exists(m_settings.PathCapture + "Capture2.bmp"));
    const QImage decoded = JpegCodec::decodeFile(m_settings.PathCapture + "Capture1.jpg");
    QCOMPARE(decoded.size(), QSize(320, 240));
    QVERIFY(!m_cycle->CycleBusy);
}

void TestCaptureCycle::firstCycleUploadsPreviousSlot()
{
    m_settings.FtpActif = true;
    QSignalSpy uploads(m_cycle.get(), &CaptureCycle::uploadWanted);
    m_cycle->TimerTimer();
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(uploads.at(0).at(0).toString(), m_settings.PathCapture + "Capture3.jpg");
    QCOMPARE(m_cycle->CaptureSlot, 1);
    m_settings.FtpActif = false;
    m_cycle->TimerTimer();
    QCOMPARE(uploads.count(), 1);
}

void TestCaptureCycle::failedStepStillAdvances()
{
    // A missing capture folder makes every write fail: the cycle goes on silently.
    m_settings.PathCapture = m_dir->path() + "/missing/";
    QSignalSpy finished(m_cycle.get(), &CaptureCycle::cycleFinished);
    m_cycle->TimerTimer();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_cycle->CaptureSlot, 1);
    QVERIFY(!QFileInfo::exists(m_settings.PathCapture + "Capture1.jpg"));

    // A failed grab republishes the slot's older bitmap.
    m_settings.PathCapture = Settings::defaults().PathCapture;
    m_cycle->CaptureSlot = 3;
    m_cycle->TimerTimer();
    const QByteArray before = [&] {
        QFile f(m_settings.PathCapture + "Capture1.bmp");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    FailingDevice failing;
    failing.open();
    m_cycle->device = [&failing] { return &failing; };
    m_cycle->CaptureSlot = 3;
    m_cycle->TimerTimer();
    QFile f(m_settings.PathCapture + "Capture1.bmp");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(m_cycle->CaptureSlot, 1);
}

void TestCaptureCycle::timerRule_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("timerBefore");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("timerAfter");
    QTest::addColumn<QString>("icon");
    QTest::newRow("live, web: switches on and runs a cycle")
        << true << false << true << false << false << 1 << true << "IconON";
    QTest::newRow("live, ftp") << true << true << false << false << false << 1 << true << "IconON";
    QTest::newRow("already on: nothing") << true << true << true << false << true << 0 << true << "";
    QTest::newRow("nothing to publish") << true << false << false << false << false << 0 << false << "";
    QTest::newRow("publishing stops while live")
        << true << false << false << false << true << 0 << false << "IconON";
    QTest::newRow("busy: stays off") << true << true << true << true << false << 0 << false << "";
    QTest::newRow("live off") << false << true << true << false << true << 0 << false << "";
}

void TestCaptureCycle::timerRule()
{
    QFETCH(bool, live);
    QFETCH(bool, ftp);
    QFETCH(bool, web);
    QFETCH(bool, busy);
    QFETCH(bool, timerBefore);
    QFETCH(int, cycles);
    QFETCH(bool, timerAfter);
    QFETCH(QString, icon);
    m_live = live;
    m_settings.FtpActif = ftp;
    m_settings.WebActif = web;
    m_cycle->CycleBusy = busy;
    m_cycle->setTimerOn(timerBefore);
    QSignalSpy finished(m_cycle.get(), &CaptureCycle::cycleFinished);
    QSignalSpy icons(m_cycle.get(), &CaptureCycle::trayIconWanted);
    m_cycle->applyTimerRule();
    QCOMPARE(finished.count(), cycles);
    QCOMPARE(m_cycle->timerOn(), timerAfter);
    QCOMPARE(icons.isEmpty() ? QString() : icons.last().at(0).toString(), icon);
}

void TestCaptureCycle::freqZeroNeverTicks()
{
    m_settings.Freq = 0;
    m_settings.WebActif = true;
    m_cycle->applyPeriod();
    QSignalSpy finished(m_cycle.get(), &CaptureCycle::cycleFinished);
    m_cycle->applyTimerRule(); // switches on: one cycle at once
    QCOMPARE(finished.count(), 1);
    QVERIFY(m_cycle->timerOn());
    QTest::qWait(300); // a zero-period timer would have fired many times by now
    QCOMPARE(finished.count(), 1);

    m_settings.Freq = 1;
    m_cycle->applyPeriod();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    QCOMPARE(m_cycle->timerInterval(), 1000);
}

void TestCaptureCycle::showJpgOff()
{
    m_settings.ShowJPG = false;
    m_cycle->TimerTimer();
    QVERIFY(QFileInfo::exists(m_settings.PathCapture + "Capture1.jpg"));
    // The shown picture is the bitmap itself, not a decoded JPEG.
    QCOMPARE(m_cycle->shownPicture().convertToFormat(QImage::Format_RGB888),
             QImage(m_settings.PathCapture + "Capture1.bmp").convertToFormat(QImage::Format_RGB888));
    m_settings.ShowJPG = true;
    m_cycle->TimerTimer();
    QCOMPARE(m_cycle->shownPicture().size(), QSize(320, 240));
}

void TestCaptureCycle::offlinePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::newRow("bare bmp beside the program") << "offline.BMP"
                                                 << "BMP";
    QTest::newRow("jpeg extension") << "offline.jpeg"
                                    << "JPG";
    QTest::newRow("absolute jpg") << "ABS/offline.jpg"
                                  << "JPG";
}

void TestCaptureCycle::offlinePicture()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(QColor(10, 200, 30));
    QString stored = name;
    QString path = ProgramFolder::path() + name;
    if (name.startsWith("ABS/")) {
        stored = m_dir->path() + "/" + name.mid(4);
        path = stored;
    }
    QVERIFY(img.save(path, qPrintable(format)));
    m_settings.EndImage = stored;
    QSignalSpy shown(m_cycle.get(), &CaptureCycle::pictureChanged);
    m_cycle->ShowOfflinePicture();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(m_cycle->shownPicture().size(), QSize(64, 48));
    const QColor c = m_cycle->shownPicture().pixelColor(32, 24);
    QVERIFY(qAbs(c.green() - 200) < 10 && c.red() < 30);
}

void TestCaptureCycle::jpegQuality()
{
    m_device.setFrameSize({640, 480});
    m_device.grabFrame();
    const QImage frame = m_device.frameBuffer();
    const QByteArray q0 = JpegCodec::encode(frame, 0);
    const QByteArray q1 = JpegCodec::encode(frame, 1);
    const QByteArray q50 = JpegCodec::encode(frame, 50);
    const QByteArray q100 = JpegCodec::encode(frame, 100);
    QCOMPARE(q0, q1); // quality 0 is encoded as 1
    QVERIFY(q1.size() < q50.size());
    QVERIFY(q50.size() < q100.size());
    const QImage back = JpegCodec::decode(q100);
    QCOMPARE(back.size(), frame.size());
    // Baseline, three components: the start-of-frame marker is SOF0 with 3 components.
    const qsizetype sof = q100.indexOf(QByteArray("\xFF\xC0", 2));
    QVERIFY(sof > 0);
    QCOMPARE(int(quint8(q100.at(sof + 9))), 3);
    QVERIFY(q100.indexOf(QByteArray("\xFF\xC2", 2)) < 0);
}

void TestCaptureCycle::jpegWriteFailure()
{
    QImage img(32, 32, QImage::Format_RGB888);
    img.fill(Qt::red);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(img, readOnly, 90));
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(img, m_dir->path() + "/no/such/dir/x.jpg", 90));
}

void TestCaptureCycle::corruptJpegIsAnError()
{
    QVERIFY_THROWS_EXCEPTION(PixError, JpegCodec::decode(QByteArray("not a jpeg at all")));
    QImage img(16, 16, QImage::Format_RGB888);
    img.fill(Qt::blue);
    const QByteArray good = JpegCodec::encode(img, 80);
    QVERIFY_THROWS_EXCEPTION(PixError, JpegCodec::decode(good.left(good.size() / 3)));
    m_settings.EndImage = QString();
    QVERIFY_THROWS_EXCEPTION(PixError, m_cycle->ShowOfflinePicture());
    m_settings.EndImage = "missing.jpg";
    QVERIFY_THROWS_EXCEPTION(PixError, m_cycle->ShowOfflinePicture());
}

PIXAMOOR_TEST_MAIN(TestCaptureCycle)
#include "tst_capture_cycle.moc"
