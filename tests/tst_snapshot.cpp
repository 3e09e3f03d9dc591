/*
 * Tests the snapshot commands against a test-pattern device, using a fresh temporary folder for
 * each test: choosing numbered photo names, saving through a file chooser as JPEG or bitmap,
 * writing numbered photos directly, and failing without leaving files behind. The French language
 * table is loaded once, and init fixes the device's clock and frame size and grabs one frame, so
 * each test starts from the same frame buffer. The chooser passed to Snapshot::SaveAs is a lambda
 * that stands in for a dialog. record() sends log entries into the test's HistoryLog so that
 * refusals can be read back. Several tests also check that the capture folder is empty afterwards.
 */
#include "TestMain.h"
#include "history/HistoryLog.h"
#include "imaging/BmpFile.h"
#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "imaging/Snapshot.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "platform/PixError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Returns an empty array when the file can't be opened, so a comparison against expected bytes
// fails rather than crashing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates an empty file, or truncates an existing one; the naming tests only care about the file's
// name.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// Mean absolute difference of two pictures' channels, over a region.
double difference(const QImage& a, const QImage& b, const QRect& r)
{
    // Sums the red, green and blue differences of every pixel in r, bottom and right edges
    // included, then divides by three times the pixel count; identical regions give 0 and the
    // largest possible result is 255.
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * r.width() * r.height());
}
} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nextPhotoName_data();
    void nextPhotoName();
    void saveAs_data();
    void saveAs();
    void bitmapReplacesExistingFile();
    void frameOfTheMomentOfTheCommand();
    void directPhotosFillThenGrow();
    void snapshotCarriesNoCornerTexts();
    void failedPhotoLeavesNoTemp();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // Gives Snapshot::SaveAs a logger that appends each entry to m_history; it captures this, so
    // it must not outlive the test object.
    std::function<void(const QString&)> record()
    {
        return [this](const QString& entry) { m_history.historize(entry); };
    }
    // Folder paths end with a slash because callers append file names to them directly.
    QString capture() const { return m_dir->path() + "/Capture/"; }
    QString autoSave() const { return m_dir->path() + "/AutoSave/"; }
    QStringList filesIn(const QString& folder) const
    {
        // Hidden files are listed too, so a leftover temporary file can't slip past the emptiness
        // checks; sorting by name keeps the comparisons stable.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Replaced in init before every test function; destroying the previous QTemporaryDir removes
    // its folder, so no files carry over between tests.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by all test functions and not reset in init, so a test that changes one of its
    // controls must set it back.
    TestPatternDevice m_device;
};

void TestSnapshot::initTestCase()
{
    // Loaded once so that messages written to the history are in French, as the refusal check in
    // saveAs expects.
    LoadLanguageTable("FR");
}

void TestSnapshot::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(capture());
    QDir().mkpath(autoSave());
    m_history.setFilePath(m_dir->path() + "/pixamoor.log");
    // A fixed clock and frame size, followed by one grab, give every test the same frame buffer to
    // compare saved files against.
    m_device.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    m_device.setFrameSize({320, 240});
    m_device.open();
    QVERIFY(m_device.grabFrame());
}

void TestSnapshot::nextPhotoName_data()
{
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    // start is the number passed in; expected is both the name's number and the value written
    // back. For example, 1, 3 and 7 present with start 1 gives 2, the first free number. Starting
    // at 4 with 1 and 3 present gives 4, because the search never goes below the number passed in.
    QTest::newRow("empty folder") << QList<int>{} << 1 << 1;
    QTest::newRow("after 1 and 2") << QList<int>{1, 2} << 1 << 3;
    QTest::newRow("gap filled first") << QList<int>{1, 3, 7} << 1 << 2;
    QTest::newRow("within a run the number only grows") << QList<int>{1, 3} << 4 << 4;
    QTest::newRow("counter on a photo") << QList<int>{5, 6} << 5 << 7;
}

void TestSnapshot::nextPhotoName()
{
    QFETCH(QList<int>, existing);
    QFETCH(int, start);
    QFETCH(int, expected);
    for (int n : existing)
        touch(autoSave() + QStringLiteral("Photo %1.jpg").arg(n));
    // number is passed by reference, and NextPhotoName writes the chosen number back into it.
    int number = start;
    const QString name = Snapshot::NextPhotoName(autoSave(), number);
    QCOMPARE(name, autoSave() + QStringLiteral("Photo %1.jpg").arg(expected));
    QCOMPARE(number, expected);
    // Asked again before anything is written, the same name comes back.
    QCOMPARE(Snapshot::NextPhotoName(autoSave(), number), name);
    // Once written, the next call moves past it and past any photo after it.
    touch(name);
    // Traced for 1, 3 and 7 present: once Photo 2 is written, 3 is taken, so Photo 4 is expected.
    // For 5 and 6 from 5, Photo 7 is written and Photo 8 is expected.
    int next = expected + 1;
    while (existing.contains(next))
        ++next;
    QCOMPARE(Snapshot::NextPhotoName(autoSave(), number),
             autoSave() + QStringLiteral("Photo %1.jpg").arg(next));
}

void TestSnapshot::saveAs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // Only .jpg and .bmp, in any letter case, are accepted. .jpeg, .png and a name with no
    // extension are refused, and an empty name stands for the user cancelling.
    QTest::newRow("jpg") << "snap.jpg"
                         << "jpeg";
    QTest::newRow("JPG in capitals") << "SNAP.JPG"
                                     << "jpeg";
    QTest::newRow("bmp") << "snap.bmp"
                         << "bmp";
    QTest::newRow("Bmp mixed case") << "snap.Bmp"
                                    << "bmp";
    QTest::newRow("jpeg refused") << "snap.jpeg"
                                  << "refused";
    QTest::newRow("png refused") << "snap.png"
                                 << "refused";
    QTest::newRow("no extension refused") << "snap"
                                          << "refused";
    // The folder dir.jpg really is created below, so the only dot in this path is in a folder
    // name; refusing it shows that the extension is read from the file name alone.
    QTest::newRow("dot in the folder only") << "dir.jpg/snap"
                                            << "refused";
    QTest::newRow("cancelled") << ""
                               << "cancelled";
}

void TestSnapshot::saveAs()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString out = m_dir->path() + "/out/";
    QDir().mkpath(out + "dir.jpg");
    // An empty name becomes a null QString, so the chooser reports a cancellation instead of
    // returning the output folder's path.
    const QString chosen = name.isEmpty() ? QString() : out + name;
    // Counted before the call, so the test can show that a refusal adds exactly one entry and
    // every other case adds none.
    const int historyBefore = m_history.lines().size();
    const Snapshot::Result result = Snapshot::SaveAs(
        m_device, capture(), 90, [chosen] { return chosen; }, record());

    QCOMPARE(filesIn(capture()), QStringList{}); // temp.bmp never stays
    const QStringList history = m_history.lines();
    if (kind == "jpeg") {
        QCOMPARE(result, Snapshot::Result::Saved);
        const QImage back = JpegCodec::decodeFile(chosen);
        QCOMPARE(back.size(), QSize(320, 240));
        // JPEG is lossy, so the decoded picture only has to be close to the frame: a mean channel
        // difference under 6.
        QVERIFY(difference(back, m_device.frameBuffer(), back.rect()) < 6);
    } else if (kind == "bmp") {
        QCOMPARE(result, Snapshot::Result::Saved);
        // The bitmap exactly as the device writes it.
        QCOMPARE(fileBytes(chosen), BmpFile::encode(m_device.frameBuffer()));
    } else if (kind == "refused") {
        QCOMPARE(result, Snapshot::Result::Refused);
        QVERIFY(!QFile::exists(chosen));
        QCOMPARE(history.size(), historyBefore + 1);
        // The first field of the split line is dropped; the rest must be the refusal message
        // followed by an empty field.
        QCOMPARE(HistoryLog::splitLine(history.last()).mid(1),
                 (QStringList{
                     "Erreur : impossible de sauver le fichier " + chosen + " extension incompatible", ""}));
    } else {
        QCOMPARE(result, Snapshot::Result::Cancelled);
    }
    if (kind != "refused")
        QCOMPARE(history.size(), historyBefore);
    // A saved picture must be the only file in the output folder, and a refused or cancelled save
    // must leave it empty; the dir.jpg folder is not counted because filesIn lists files only.
    QCOMPARE(filesIn(out),
             kind == "jpeg" || kind == "bmp" ? QStringList{QFileInfo(chosen).fileName()} : QStringList{});
}

void TestSnapshot::bitmapReplacesExistingFile()
{
    const QString chosen = m_dir->path() + "/old.bmp";
    QFile old(chosen);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old file is far larger than the bitmap, so any leftover bytes would make the comparison
    // below fail; passing shows the whole file is replaced, not partly overwritten.
    old.write(QByteArray(1000000, 'z'));
    old.close();
    QCOMPARE(Snapshot::SaveAs(
                 m_device, capture(), 90, [chosen] { return chosen; }, record()),
             Snapshot::Result::Saved);
    QCOMPARE(fileBytes(chosen), BmpFile::encode(m_device.frameBuffer()));
}

// The frame is taken before the dialog opens: a newer frame grabbed while it is open is not
// the one saved.
void TestSnapshot::frameOfTheMomentOfTheCommand()
{
    const QImage before = m_device.frameBuffer();
    const QString chosen = m_dir->path() + "/moment.bmp";
    TestPatternDevice* device = &m_device;
    // Stands for a dialog during which time passes: before returning the name, it changes the
    // device's clock and brightness and grabs a new frame.
    const auto choose = [device, chosen] {
        device->setClock([] { return QDateTime(QDate(2030, 1, 1), QTime(23, 59, 59)); });
        device->setControl(TestPatternDevice::kBrightness, 60);
        device->grabFrame();
        return chosen;
    };
    QCOMPARE(Snapshot::SaveAs(m_device, capture(), 90, choose, record()), Snapshot::Result::Saved);
    // Confirms that the grab inside the chooser really changed the buffer; otherwise the next
    // check would prove nothing.
    QVERIFY(m_device.frameBuffer() != before);
    QCOMPARE(fileBytes(chosen), BmpFile::encode(before));
    // m_device outlives this test and init does not reset its controls, so the brightness is put
    // back for later tests.
    m_device.setControl(TestPatternDevice::kBrightness, 0);
}

void TestSnapshot::directPhotosFillThenGrow()
{
    touch(autoSave() + "Photo 1.jpg");
    touch(autoSave() + "Photo 2.jpg");
    int number = 1;
    // Photos 1 and 2 exist, so from 1 the first call writes Photo 3, and the second, with number
    // now at 3, moves on to Photo 4.
    QCOMPARE(Snapshot::SaveNextPhoto(m_device, capture(), autoSave(), 90, number),
             autoSave() + "Photo 3.jpg");
    QCOMPARE(Snapshot::SaveNextPhoto(m_device, capture(), autoSave(), 90, number),
             autoSave() + "Photo 4.jpg");
    QCOMPARE(number, 4);
    QCOMPARE(JpegCodec::decodeFile(autoSave() + "Photo 4.jpg").size(), QSize(320, 240));
    QCOMPARE(filesIn(capture()), QStringList{});
}

// The published picture is stamped; the snapshot of the same moment is the raw frame.
void TestSnapshot::snapshotCarriesNoCornerTexts()
{
    CornerTexts corners;
    corners[HG].Text = QStringLiteral("CAMERA %dt");
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(20);
    corners[HG].Font = font;
    corners[HG].BackColor = 0x00FF00FF; // magenta box
    QImage published = m_device.frameBuffer().convertToFormat(QImage::Format_RGB32);
    // Draws on a converted copy of the frame, so the device's frame buffer keeps the raw picture.
    DrawCornerTexts(published, corners);

    int number = 1;
    const QString photo = Snapshot::SaveNextPhoto(m_device, capture(), autoSave(), 90, number);
    const QImage back = JpegCodec::decodeFile(photo);
    // The top-left 120 by 24 pixels. There, the stamped copy must differ from the raw frame by
    // more than 40, while the saved photo stays within JPEG loss.
    const QRect corner(0, 0, 120, 24);
    QVERIFY(difference(published, m_device.frameBuffer(), corner) > 40);
    QVERIFY(difference(back, m_device.frameBuffer(), corner) < 6);
}

void TestSnapshot::failedPhotoLeavesNoTemp()
{
    int number = 1;
    // The gone folder is never created, so writing the photo fails. number must stay at 1, and no
    // temporary file may remain in the capture folder.
    QVERIFY_THROWS_EXCEPTION(
        PixError, Snapshot::SaveNextPhoto(m_device, capture(), m_dir->path() + "/gone/", 90, number));
    QCOMPARE(number, 1);
    QCOMPARE(filesIn(capture()), QStringList{});
    // No frame at all: the JPEG branch fails with the file error.
    TestPatternDevice closed;
    QVERIFY_THROWS_EXCEPTION(PixError, Snapshot::SaveNextPhoto(closed, capture(), autoSave(), 90, number));
    QCOMPARE(filesIn(autoSave()), QStringList{});
    // The bitmap branch says so too, rather than leaving the user believing it saved.
    const QString chosen = m_dir->path() + "/none.bmp";
    QVERIFY_THROWS_EXCEPTION(PixError, Snapshot::SaveAs(
                                           closed, capture(), 90, [chosen] { return chosen; }, record()));
    QVERIFY(!QFile::exists(chosen));
}

PIXAMOOR_TEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
