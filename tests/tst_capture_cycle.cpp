#include "PublisherParts.h"
#include "TestMain.h"

#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/LocalArchive.h"
#include "imaging/TestPatternDevice.h"
#include "model/CornerText.h"
#include "model/Settings.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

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
    void cyclesUploadThePreviousPicture();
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
    void blankAtLiveSize_data();
    void blankAtLiveSize();
    void localArchive();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // Changes one setting through the Publisher's write path.
    template <class T, class V> void set(T Settings::*field, const V& value)
    {
        Settings s = m_pub->settings();
        s.*field = value;
        m_pub->applySettings(s);
    }
    const Settings& settings() const { return m_pub->settings(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Publisher> m_pub;
    CaptureCycle* m_cycle = nullptr;
};

void TestCaptureCycle::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    ProgramFolder::reset();
    // The camera, and one that cannot grab.
    Services services;
    services.drivers = [] {
        return QList<DriverEntry>{
            {QStringLiteral("Mire"),
             [] {
                 auto dev = std::make_unique<TestPatternDevice>();
                 dev->setFrameSize({320, 240});
                 return dev;
             }},
            {QStringLiteral("Débranchée"), [] { return std::make_unique<FailingDevice>(); }}};
    };
    m_pub = std::make_unique<Publisher>(m_history, services);
    m_pub->createFolders();
    m_pub->connectDriver(0);
    m_pub->setLive(true);
    m_cycle = &cycleOf(*m_pub);
}

void TestCaptureCycle::slotsRotate()
{
    QStringList written;
    for (int i = 0; i < 4; ++i) {
        const QString jpg = m_pub->captureFile(".jpg", true);
        QFile::remove(jpg);
        m_cycle->TimerTimer();
        QVERIFY2(QFileInfo::exists(jpg), qPrintable(jpg));
        written << QFileInfo(jpg).fileName();
        // Outside a cycle the current slot holds the newest finished picture.
        QCOMPARE(m_pub->captureFile(".jpg", false), settings().PathCapture + written.last());
        // The web server gets it from memory: the file's very bytes, under the file's name.
        const PublishSnapshot snapshot = m_pub->snapshot();
        QCOMPARE(snapshot.pictureFile, jpg);
        QCOMPARE(snapshot.captureFile(".jpg"), jpg);
        QFile file(jpg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(snapshot.picture, file.readAll());
    }
    QCOMPARE(written, (QStringList{"Capture1.jpg", "Capture2.jpg", "Capture3.jpg", "Capture1.jpg"}));
    QVERIFY(QFileInfo::exists(settings().PathCapture + "Capture2.bmp"));
    const QImage decoded = JpegCodec::decodeFile(settings().PathCapture + "Capture1.jpg");
    QCOMPARE(decoded.size(), QSize(320, 240));
    QVERIFY(!m_cycle->cycleBusy());
}

void TestCaptureCycle::cyclesUploadThePreviousPicture()
{
    set(&Settings::FtpActif, true);
    QSignalSpy uploads(m_pub.get(), &Publisher::uploadWanted);
    QSignalSpy finished(m_cycle, &CaptureCycle::cycleFinished);
    m_cycle->TimerTimer();
    // No cycle of this run has finished a picture before the first: nothing to upload yet.
    QCOMPARE(uploads.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_pub->captureSlot(), 1);
    QVERIFY(!m_cycle->cycleBusy());

    // Each later cycle hands over the picture of the one before and ends at once, whatever the
    // upload does. A cycle asked for while one still runs (here as it hands its picture over) is
    // not lost: it runs right after, once.
    bool askedAgain = false;
    const QMetaObject::Connection again = connect(m_pub.get(), &Publisher::uploadWanted, m_cycle, [&] {
        if (std::exchange(askedAgain, true))
            return;
        QVERIFY(m_cycle->cycleBusy());
        m_cycle->TimerTimer();
    });
    m_cycle->TimerTimer();
    disconnect(again);
    QVERIFY(askedAgain);
    QCOMPARE(uploads.count(), 2);
    QCOMPARE(uploads.at(0).at(0).toString(), settings().PathCapture + "Capture1.jpg");
    QCOMPARE(uploads.at(1).at(0).toString(), settings().PathCapture + "Capture2.jpg");
    QCOMPARE(finished.count(), 3);
    QCOMPARE(m_pub->captureSlot(), 3);
    QVERIFY(!m_cycle->cycleBusy());
    set(&Settings::FtpActif, false);
    m_cycle->TimerTimer();
    QCOMPARE(uploads.count(), 2);
}

void TestCaptureCycle::failedStepStillAdvances()
{
    // A missing capture folder makes every write fail: the cycle goes on, and the first failure
    // since the last success is recorded once.
    m_history.setFilePath(m_dir->filePath("pixamoor.log"));
    const auto errors = [this] {
        int n = 0;
        for (const QString& line : m_history.lines())
            n += HistoryLog::splitLine(line).value(1).startsWith(QStringLiteral("Erreur : ")) ? 1 : 0;
        return n;
    };
    const int errorsBefore = errors();
    set(&Settings::PathCapture, m_dir->path() + "/missing/");
    QSignalSpy finished(m_cycle, &CaptureCycle::cycleFinished);
    m_cycle->TimerTimer();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_pub->captureSlot(), 1);
    QVERIFY(!QFileInfo::exists(settings().PathCapture + "Capture1.jpg"));
    // Nothing in memory for that slot: the web server looks for its file.
    QVERIFY(m_pub->snapshot().picture.isEmpty());
    QCOMPARE(errors(), errorsBefore + 1);
    const QString entry = HistoryLog::splitLine(m_history.lines().last()).value(1);
    QVERIFY2(entry.contains(QStringLiteral("missing")) && !entry.contains(u'\n'), qPrintable(entry));
    m_cycle->TimerTimer();
    QCOMPARE(errors(), errorsBefore + 1);
    // A success ends the failure: the next one is recorded again.
    set(&Settings::PathCapture, Settings::defaults().PathCapture);
    m_cycle->TimerTimer();
    set(&Settings::PathCapture, m_dir->path() + "/missing/");
    m_cycle->TimerTimer();
    QCOMPARE(errors(), errorsBefore + 2);

    // A failed grab republishes the slot's older bitmap.
    set(&Settings::PathCapture, Settings::defaults().PathCapture);
    m_pub->setCaptureSlot(3);
    m_cycle->TimerTimer();
    const QByteArray before = [&] {
        QFile f(settings().PathCapture + "Capture1.bmp");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    m_pub->connectDriver(1);
    m_pub->setCaptureSlot(3);
    m_cycle->TimerTimer();
    QFile f(settings().PathCapture + "Capture1.bmp");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(m_pub->captureSlot(), 1);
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
    m_pub->setLive(live);
    set(&Settings::FtpActif, ftp);
    set(&Settings::WebActif, web);
    m_cycle->setCycleBusy(busy);
    m_cycle->setTimerOn(timerBefore);
    QSignalSpy finished(m_cycle, &CaptureCycle::cycleFinished);
    QSignalSpy icons(m_cycle, &CaptureCycle::trayIconWanted);
    m_cycle->applyTimerRule();
    // With FTP on, the cycle ends once the worker has begun its upload.
    QTRY_COMPARE(finished.count(), cycles);
    QCOMPARE(m_cycle->timerOn(), timerAfter);
    QCOMPARE(icons.isEmpty() ? QString() : icons.last().at(0).toString(), icon);
}

void TestCaptureCycle::freqZeroNeverTicks()
{
    set(&Settings::Freq, 0);
    set(&Settings::WebActif, true);
    m_cycle->applyPeriod();
    QSignalSpy finished(m_cycle, &CaptureCycle::cycleFinished);
    m_cycle->applyTimerRule(); // switches on: one cycle at once
    QCOMPARE(finished.count(), 1);
    QVERIFY(m_cycle->timerOn());
    // A zero-period timer would fire on every pass of the event loop.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);

    set(&Settings::Freq, 1);
    m_cycle->applyPeriod();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    QCOMPARE(m_cycle->timerInterval(), 1000);
}

void TestCaptureCycle::showJpgOff()
{
    set(&Settings::ShowJPG, false);
    m_cycle->TimerTimer();
    QVERIFY(QFileInfo::exists(settings().PathCapture + "Capture1.jpg"));
    // The shown picture is the bitmap itself, not a decoded JPEG.
    QCOMPARE(m_cycle->shownPicture().convertToFormat(QImage::Format_RGB888),
             QImage(settings().PathCapture + "Capture1.bmp").convertToFormat(QImage::Format_RGB888));
    set(&Settings::ShowJPG, true);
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
    set(&Settings::EndImage, stored);
    QSignalSpy shown(m_cycle, &CaptureCycle::pictureChanged);
    m_cycle->ShowOfflinePicture();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(m_cycle->shownPicture().size(), QSize(64, 48));
    const QColor c = m_cycle->shownPicture().pixelColor(32, 24);
    QVERIFY(qAbs(c.green() - 200) < 10 && c.red() < 30);
}

void TestCaptureCycle::jpegQuality()
{
    TestPatternDevice device;
    device.setFrameSize({640, 480});
    device.open();
    device.grabFrame();
    const QImage frame = device.frameBuffer();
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
    set(&Settings::EndImage, QString());
    QVERIFY_THROWS_EXCEPTION(PixError, m_cycle->ShowOfflinePicture());
    set(&Settings::EndImage, "missing.jpg");
    QVERIFY_THROWS_EXCEPTION(PixError, m_cycle->ShowOfflinePicture());
}

void TestCaptureCycle::localArchive()
{
    const QString folder = m_dir->filePath(QStringLiteral("timelapse"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    const auto plant = [&folder](const QString& name) {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    // Two copies past the days to keep, one within them, and files the archive did not make.
    const QString old = LocalArchive::fileName(now.addDays(-8));
    const QString older = LocalArchive::fileName(now.addYears(-3));
    const QString recent = LocalArchive::fileName(now.addDays(-6));
    for (const QString& name :
         {old, older, recent, QStringLiteral("notes.jpg"), QStringLiteral("20200101-000000.txt"),
          QStringLiteral("20200101-000000 copy.jpg")})
        QVERIFY(plant(name));
    set(&Settings::ArchiveFolder, folder);
    set(&Settings::ArchiveDays, 7);

    m_cycle->TimerTimer();
    QTRY_VERIFY(!QFileInfo::exists(folder + u'/' + old));
    QTRY_VERIFY(!QFileInfo::exists(folder + u'/' + older));
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 5);
    for (const QString& name : {recent, QStringLiteral("notes.jpg"), QStringLiteral("20200101-000000.txt"),
                                QStringLiteral("20200101-000000 copy.jpg")})
        QVERIFY2(left.removeOne(name), qPrintable(name));
    // The new copy: this cycle's picture, dated now.
    const QString copy = left.value(0);
    QVERIFY2(QDateTime::fromString(copy.chopped(4), QStringLiteral("yyyyMMdd-HHmmss")).secsTo(now) <= 2,
             qPrintable(copy));
    QFile written(folder + u'/' + copy);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QFile published(settings().PathCapture + QStringLiteral("Capture1.jpg"));
    QVERIFY(published.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), published.readAll());

    // A folder that cannot be made: one entry for as long as it lasts, and publishing goes on.
    const int entries = m_history.lines().size();
    set(&Settings::ArchiveFolder, folder + QStringLiteral("/notes.jpg/sub"));
    QSignalSpy finished(m_cycle, &CaptureCycle::cycleFinished);
    m_cycle->TimerTimer();
    m_cycle->TimerTimer();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(m_pub->captureSlot(), 3);
    // The archive writes on a thread of its own: its entry comes afterwards.
    QTRY_COMPARE(m_history.lines().size(), entries + 1);
    QVERIFY2(m_history.lines().last().contains(QStringLiteral("notes.jpg/sub")),
             qPrintable(m_history.lines().last()));
}

PIXAMOOR_TEST_MAIN(TestCaptureCycle)
#include "tst_capture_cycle.moc"

void TestCaptureCycle::blankAtLiveSize_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("grabs"); // false: the camera gives no frame, the cycle blanks the slot
    QTest::newRow("640x480, redrawn") << QSize(640, 480) << true;
    QTest::newRow("1280x720, redrawn") << QSize(1280, 720) << true;
    QTest::newRow("640x480, no frame") << QSize(640, 480) << false;
}

// With no capture bitmap, the picture is blanked at the live picture's size and the corner texts
// stand in its corners.
void TestCaptureCycle::blankAtLiveSize()
{
    QFETCH(QSize, frame);
    QFETCH(bool, grabs);
    Services services;
    services.drivers = [frame, grabs] {
        return QList<DriverEntry>{
            {QStringLiteral("Mire"), [frame, grabs]() -> std::unique_ptr<CaptureDevice> {
                 std::unique_ptr<TestPatternDevice> dev;
                 if (grabs)
                     dev = std::make_unique<TestPatternDevice>();
                 else
                     dev = std::make_unique<FailingDevice>();
                 dev->setFrameSize(frame);
                 return dev;
             }}};
    };
    Publisher pub(m_history, services);
    pub.createFolders();
    Settings s = pub.settings();
    TCornerText bd;
    bd.Text = QStringLiteral("BD");
    bd.Font = QFont(QStringLiteral("Liberation Sans"), 12);
    bd.FontColor = 0x00FFFFFF;
    bd.BackColor = 0x000000FF; // red box
    s.Corners[BD] = bd;
    pub.applySettings(s);
    pub.connectDriver(0);
    for (int slot = 1; slot <= 3; ++slot)
        QFile::remove(s.PathCapture + QStringLiteral("Capture%1.bmp").arg(slot));

    QImage shown;
    if (grabs) {
        pub.redrawCurrentSlot();
        shown = pub.shownPicture();
    } else {
        pub.setLive(true);
        cycleOf(pub).TimerTimer();
        shown = JpegCodec::decodeFile(pub.captureFile(".jpg"));
    }
    QCOMPARE(shown.size(), frame);
    // The red box stands in the bottom-right corner of the whole picture.
    QRect box;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                box |= QRect(x, y, 1, 1);
        }
    QVERIFY(!box.isEmpty());
    QVERIFY2(box.right() >= frame.width() - 4 && box.bottom() >= frame.height() - 4,
             qPrintable(
                 QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
}
