/*
 * Tests V4L2 capture through ScriptedV4l2, which supplies the device calls through functions() and
 * lets each test add and unplug nodes, push frames and read back format, size, streaming, controls
 * and open descriptors. DriverList::enumerate turns the nodes into DriverEntry items, and
 * V4l2Device opens a node, chooses a format and size, streams on a named thread and hands frames
 * out as RGB32 images. Test frames are made from four flat quadrants encoded as YUYV, RGB24, BGR24
 * or JPEG, and are checked only at the quadrant centres with a tolerance per format. Other tests
 * cover bad frames, converting only on demand, size changes, controls, and finding the same camera
 * again after it is lost.
 */
#include "ScriptedV4l2.h"
#include "ThreadNames.h"

#include "imaging/DriverList.h"
#include "imaging/FrameConverter.h"
#include "imaging/V4l2Device.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "platform/PixError.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <atomic>
#include <functional>

namespace {

// What a YUYV pixel pair holds (Y0, U, Y1, V) at a pair's column and row.
using YuyvRule = std::function<std::array<int, 4>(int x, int row)>;

// Options given to every V4l2Device here except in closeWhileGoneDoesNotHang, which raises the
// first value to 60000.
const V4l2Device::Options kFast{10, 20};

// A capture node with the given card name whose current format is the first one listed. Its
// controls cover each case the device must handle: brightness 0 to 255 with default 128 and value
// 100, a boolean, a class heading, a disabled control and a menu at value 2, matching the min,
// max, default and value read back in controls().
ScriptedV4l2::Node camera(const QString& card, QList<quint32> formats = {V4L2_PIX_FMT_YUYV})
{
    ScriptedV4l2::Node n;
    n.card = card;
    n.formats = std::move(formats);
    n.pixelFormat = n.formats.first();
    n.controls = {
        ScriptedV4l2::control(V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 128, 100),
        ScriptedV4l2::control(V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 64, 32, 32),
        ScriptedV4l2::control(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Auto", V4L2_CTRL_TYPE_BOOLEAN, 0,
                              1, 1, 0),
        ScriptedV4l2::control(V4L2_CID_USER_CLASS, "User Controls", V4L2_CTRL_TYPE_CTRL_CLASS, 0, 0, 0, 0),
        ScriptedV4l2::control(V4L2_CID_HUE, "Hue", V4L2_CTRL_TYPE_INTEGER, -10, 10, 0, 0,
                              V4L2_CTRL_FLAG_DISABLED),
        ScriptedV4l2::control(V4L2_CID_PRIVATE_BASE, "Vendor Zoom", V4L2_CTRL_TYPE_MENU, 0, 3, 0, 2),
    };
    return n;
}

// Four flat quadrants, so chroma subsampling and JPEG blocks leave the centres exact enough.
QImage quadrants(QSize size, QColor a, QColor b, QColor c, QColor d)
{
    // RGB888 so that toPacked and toYuyv read exact 8-bit channels.
    QImage img(size, QImage::Format_RGB888);
    const int hw = size.width() / 2;
    const int hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixelColor(x, y, y < hh ? (x < hw ? a : b) : (x < hw ? c : d));
    return img;
}

// The two variants have quite different colours, so a test can tell which of two frames was shown.
QImage sample(QSize size, int variant = 0)
{
    if (variant == 0)
        return quadrants(size, QColor(220, 30, 40), QColor(30, 200, 60), QColor(40, 50, 210),
                         QColor(128, 128, 128));
    return quadrants(size, QColor(250, 220, 20), QColor(20, 20, 20), QColor(200, 200, 240),
                     QColor(90, 30, 140));
}

// Encodes with BT.601 limited-range coefficients, two pixels per four bytes, with U and V averaged
// over the pair. For red (220, 30, 40): Y = 16 + 56.54 + 15.12 + 3.92 = 91.58, rounded to 92; U =
// 104; V = 211. The width must be even, as in every sample here.
QByteArray toYuyv(const QImage& img)
{
    QByteArray out;
    auto yuv = [](QColor c, int& y, int& u, int& v) {
        const double r = c.red(), g = c.green(), b = c.blue();
        y = qRound(16 + 0.257 * r + 0.504 * g + 0.098 * b);
        u = qRound(128 - 0.148 * r - 0.291 * g + 0.439 * b);
        v = qRound(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    };
    for (int row = 0; row < img.height(); ++row) {
        for (int x = 0; x < img.width(); x += 2) {
            int y0, u0, v0, y1, u1, v1;
            yuv(img.pixelColor(x, row), y0, u0, v0);
            yuv(img.pixelColor(x + 1, row), y1, u1, v1);
            // Rows are written back to back with no padding, the layout pushFrame is given for a
            // node's current size.
            out.append(char(y0)).append(char((u0 + u1) / 2)).append(char(y1)).append(char((v0 + v1) / 2));
        }
    }
    return out;
}

// Three bytes per pixel in R, G, B order, or B, G, R when bgr is set, with no row padding.
QByteArray toPacked(const QImage& img, bool bgr)
{
    QByteArray out;
    for (int row = 0; row < img.height(); ++row)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, row);
            if (bgr)
                out.append(char(c.blue())).append(char(c.green())).append(char(c.red()));
            else
                out.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
        }
    return out;
}

QByteArray toJpeg(const QImage& img)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Highest quality keeps the flat quadrant centres within the JPEG tolerance of 10.
    writer.setQuality(100);
    // Without a JPEG writer the result is empty; tests using compressed formats skip in that case.
    writer.write(img);
    return out;
}

QByteArray encode(quint32 format, const QImage& img)
{
    switch (format) {
    case V4L2_PIX_FMT_YUYV:
        return toYuyv(img);
    case V4L2_PIX_FMT_RGB24:
        return toPacked(img, false);
    case V4L2_PIX_FMT_BGR24:
        return toPacked(img, true);
    default:
        // Every other format, MJPEG included, is sent as a JPEG image.
        return toJpeg(img);
    }
}

// Compares the centre of each quadrant.
bool sameQuadrants(const QImage& got, const QImage& want, int tolerance)
{
    // A frame of the wrong size never matches, which badFramesAreDropped relies on.
    if (got.size() != want.size())
        return false;
    const int w = want.width(), h = want.height();
    // Samples the centre of each quadrant, away from the edges where chroma averaging and JPEG
    // blocks mix neighbouring colours.
    for (const QPoint p : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                           QPoint(3 * w / 4, 3 * h / 4)}) {
        const QColor a = got.pixelColor(p), b = want.pixelColor(p);
        if (std::abs(a.red() - b.red()) > tolerance || std::abs(a.green() - b.green()) > tolerance ||
            std::abs(a.blue() - b.blue()) > tolerance)
            return false;
    }
    return true;
}

bool jpegWriterAvailable()
{
    // Decides whether the MJPEG rows can run at all.
    return QImageWriter::supportedImageFormats().contains("jpeg");
}

// How the camera goes away, and what stands at its old number while it is gone.
enum class Loss { Unplugged, MidFrame, StreamIoError };
enum class Occupant { Nobody, Twin, Stranger };

} // namespace

// Lets a test column carry a rule, a Loss or an Occupant.
Q_DECLARE_METATYPE(YuyvRule)
Q_DECLARE_METATYPE(Loss)
Q_DECLARE_METATYPE(Occupant)

class TestV4l2 : public QObject
{
    Q_OBJECT
private slots:
    void enumeration_data();
    void enumeration();
    void enumerationFallsBackToTestPattern();
    void entryOpensItsNode();
    void negotiation_data();
    void negotiation();
    void unusableDevicesFailToOpen_data();
    void unusableDevicesFailToOpen();
    void framesArriveAsRgb_data();
    void framesArriveAsRgb();
    void streamingThreadIsNamed();
    void badFramesAreDropped_data();
    void badFramesAreDropped();
    void yuyvMatchesReference_data();
    void yuyvMatchesReference();
    void frameConvertedOnlyWhenAsked();
    void frameSizeChangeRestartsStreaming();
    void controls();
    void deviceComesBack_data();
    void deviceComesBack();
    void closeWhileGoneDoesNotHang();
};

void TestV4l2::enumeration_data()
{
    // Each row lists node numbers with their card names and device caps, and the descriptions the
    // list must give. The rows show that gaps in the numbering do not stop the scan, metadata and
    // output-only nodes are left out, read-only capture is kept, repeated names get " (2)", " (3)"
    // in scan order, and at most ten cameras are listed.
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QList<quint32>>("deviceCaps"); // 0: an old driver without device caps
    QTest::addColumn<QStringList>("expected");

    const quint32 capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    const quint32 meta = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    QTest::newRow("gaps and a metadata node")
        << QList<int>{0, 1, 4} << QStringList{"Cam A", "Cam A", "Cam B"}
        << QList<quint32>{capture, meta, capture} << QStringList{"Cam A", "Cam B"};
    QTest::newRow("output only") << QList<int>{2, 3} << QStringList{"Encoder", "Cam"}
                                 << QList<quint32>{V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, capture}
                                 << QStringList{"Cam"};
    QTest::newRow("read only capture")
        << QList<int>{0} << QStringList{"Old Cam"}
        << QList<quint32>{V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE} << QStringList{"Old Cam"};
    QTest::newRow("duplicate names") << QList<int>{0, 2, 5, 6}
                                     << QStringList{"USB Cam", "USB Cam", "Other", "USB Cam"}
                                     << QList<quint32>{capture, capture, capture, capture}
                                     << QStringList{"USB Cam", "USB Cam (2)", "Other", "USB Cam (3)"};
    QTest::newRow("no device caps") << QList<int>{7} << QStringList{"Legacy"} << QList<quint32>{0}
                                    << QStringList{"Legacy"};
    QList<int> eleven;
    QStringList names, wanted;
    QList<quint32> caps;
    for (int i = 0; i <= 10; ++i) {
        eleven << i;
        names << QStringLiteral("Cam %1").arg(i);
        caps << capture;
        if (i < 10)
            wanted << QStringLiteral("Cam %1").arg(i);
    }
    // Cam 0 to Cam 10 are offered, but only the first ten appear.
    QTest::newRow("at most ten") << eleven << names << caps << wanted;
}

void TestV4l2::enumeration()
{
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, cards);
    QFETCH(QList<quint32>, deviceCaps);
    QFETCH(QStringList, expected);

    ScriptedV4l2 fake;
    for (int i = 0; i < numbers.size(); ++i) {
        ScriptedV4l2::Node n = camera(cards.at(i));
        // An old driver fills in only capabilities, which must then decide.
        if (deviceCaps.at(i) == 0) {
            n.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        } else {
            // Capabilities describe the whole driver and include capture even for a metadata node,
            // so only the device caps show what this node does; the metadata row proves those are
            // read first.
            n.capabilities =
                deviceCaps.at(i) | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING; // all the driver's nodes
            n.deviceCaps = deviceCaps.at(i);
        }
        fake.addNode(numbers.at(i), n);
    }
    int made = 0;
    // The factory makes the test pattern device; the last argument is the description of that
    // entry.
    const QList<DriverEntry> list = DriverList::enumerate(
        fake.functions(),
        [&made] {
            ++made;
            return std::unique_ptr<CaptureDevice>();
        },
        QStringLiteral("Mire de test"));
    QCOMPARE(DriverList::descriptions(list), expected);
    // With cameras present the test pattern is neither listed nor made.
    QCOMPARE(made, 0);
    // Every node opened to probe it is closed again.
    QCOMPARE(fake.openDescriptors(), 0);
}

void TestV4l2::enumerationFallsBackToTestPattern()
{
    ScriptedV4l2 fake;
    ScriptedV4l2::Node meta = camera("Meta");
    meta.deviceCaps = V4L2_CAP_META_CAPTURE;
    fake.addNode(1, meta);
    int made = 0;
    const QList<DriverEntry> list = DriverList::enumerate(
        fake.functions(),
        [&made] {
            ++made;
            return std::unique_ptr<CaptureDevice>();
        },
        QStringLiteral("Mire de test"));
    // With no usable camera, the list holds only the test pattern entry, under the description
    // given.
    QCOMPARE(DriverList::descriptions(list), QStringList{QStringLiteral("Mire de test")});
    // The factory is called only when the entry's device is made, not while listing.
    list.first().create();
    QCOMPARE(made, 1);
}

void TestV4l2::entryOpensItsNode()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam"));
    ScriptedV4l2::Node second = camera("Cam");
    // The second node is the only one at 32 x 24, so the size after opening shows which node was
    // opened.
    second.sizes = {{32, 24}};
    second.size = {32, 24};
    fake.addNode(3, second);
    // No factory and no description are needed when cameras are found.
    const QList<DriverEntry> list = DriverList::enumerate(fake.functions(), {}, QString());
    QCOMPARE(list.size(), 2);
    // The second entry belongs to node 3 although both share a card name, so entries keep their
    // node and not a name lookup.
    auto device = list.at(1).create();
    device->open();
    QVERIFY(device->isOpen());
    QCOMPARE(device->frameSize(), QSize(32, 24));
    QVERIFY(fake.streaming(3));
    QVERIFY(!fake.streaming(0));
    device->close();
    QVERIFY(!device->isOpen());
    // close() also gives back the descriptor.
    QCOMPARE(fake.openDescriptors(), 0);
}

void TestV4l2::negotiation_data()
{
    // The rows show how open() chooses: RGB24 wins wherever it stands in the list, then YUYV, and
    // MJPEG is used when nothing else is offered; H264 is skipped. The current size is kept when
    // offered, otherwise 64 x 48 is set.
    QTest::addColumn<QList<quint32>>("formats");
    QTest::addColumn<QSize>("current");
    QTest::addColumn<quint32>("expectedFormat");
    QTest::addColumn<QSize>("expectedSize");

    QTest::newRow("yuyv keeps the current size")
        << QList<quint32>{V4L2_PIX_FMT_YUYV} << QSize(32, 24) << quint32(V4L2_PIX_FMT_YUYV) << QSize(32, 24);
    QTest::newRow("rgb24 offered (converted by the library)")
        << QList<quint32>{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24} << QSize(64, 48)
        << quint32(V4L2_PIX_FMT_RGB24) << QSize(64, 48);
    QTest::newRow("mjpeg only") << QList<quint32>{V4L2_PIX_FMT_MJPEG} << QSize(64, 48)
                                << quint32(V4L2_PIX_FMT_MJPEG) << QSize(64, 48);
    QTest::newRow("unreadable format skipped")
        << QList<quint32>{V4L2_PIX_FMT_H264, V4L2_PIX_FMT_YUYV} << QSize(64, 48) << quint32(V4L2_PIX_FMT_YUYV)
        << QSize(64, 48);
    QTest::newRow("current size not offered") << QList<quint32>{V4L2_PIX_FMT_YUYV} << QSize(800, 600)
                                              << quint32(V4L2_PIX_FMT_YUYV) << QSize(64, 48);
}

void TestV4l2::negotiation()
{
    QFETCH(QList<quint32>, formats);
    QFETCH(QSize, current);
    QFETCH(quint32, expectedFormat);
    QFETCH(QSize, expectedSize);

    ScriptedV4l2 fake;
    ScriptedV4l2::Node n = camera("Cam", formats);
    n.size = current;
    fake.addNode(0, n);
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    // open() sets the chosen format and size on the node and starts streaming.
    device.open();
    QCOMPARE(fake.pixelFormat(0), expectedFormat);
    QCOMPARE(fake.size(0), expectedSize);
    QCOMPARE(device.frameSize(), expectedSize);
    // Every size the node offers, in this order.
    QCOMPARE(device.frameSizes(), (QList<QSize>{{32, 24}, {64, 48}}));
    QVERIFY(device.hasFormatDialog());
    QVERIFY(device.hasSourceDialog());
    QVERIFY(!device.hasDisplayDialog());
    QCOMPARE(device.cardName(), QStringLiteral("Cam"));
    QVERIFY(fake.streaming(0));
}

void TestV4l2::unusableDevicesFailToOpen_data()
{
    QTest::addColumn<int>("number");
    // Node 5 does not exist, node 0 offers only H264 and node 1 is an output device; each must
    // fail in open().
    QTest::newRow("missing node") << 5;
    QTest::newRow("no readable format") << 0;
    QTest::newRow("not a capture device") << 1;
}

void TestV4l2::unusableDevicesFailToOpen()
{
    QFETCH(int, number);
    ScriptedV4l2 fake;
    fake.addNode(0, camera("H264 only", {V4L2_PIX_FMT_H264}));
    ScriptedV4l2::Node out = camera("Output");
    out.capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    fake.addNode(1, out);

    const QString path = QStringLiteral("/dev/video%1").arg(number);
    V4l2Device device(fake.functions(), path, kFast);
    try {
        device.open();
        QFAIL("open() should have failed");
    } catch (const PixError& e) {
        // The error text starts with the device path, so the user sees which node failed.
        QVERIFY2(ErrorText(e).startsWith(path), qPrintable(ErrorText(e)));
    }
    QVERIFY(!device.isOpen());
    QVERIFY(!device.grabFrame());
    // A failed open leaves no descriptor behind.
    QCOMPARE(fake.openDescriptors(), 0);
}

void TestV4l2::framesArriveAsRgb_data()
{
    QTest::addColumn<quint32>("format");
    // readMode turns off streaming and offers READWRITE, so frames must come through read().
    // Tolerance is 0 for packed RGB, 3 for YUYV rounding and chroma averaging, and 10 for JPEG.
    QTest::addColumn<bool>("readMode");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("yuyv") << quint32(V4L2_PIX_FMT_YUYV) << false << 3;
    QTest::newRow("yuyv by read()") << quint32(V4L2_PIX_FMT_YUYV) << true << 3;
    QTest::newRow("rgb24") << quint32(V4L2_PIX_FMT_RGB24) << false << 0;
    QTest::newRow("bgr24") << quint32(V4L2_PIX_FMT_BGR24) << false << 0;
    QTest::newRow("mjpeg") << quint32(V4L2_PIX_FMT_MJPEG) << false << 10;
    QTest::newRow("mjpeg by read()") << quint32(V4L2_PIX_FMT_MJPEG) << true << 10;
}

void TestV4l2::framesArriveAsRgb()
{
    QFETCH(quint32, format);
    QFETCH(bool, readMode);
    QFETCH(int, tolerance);
    if (FrameConverter::isCompressed(format) && !jpegWriterAvailable())
        QSKIP("no JPEG writer to make the test frames");

    ScriptedV4l2 fake;
    ScriptedV4l2::Node n = camera("Cam", {format});
    if (readMode)
        n.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
    fake.addNode(0, n);
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    device.open();
    // Before the first frame, grabFrame is false and saveFrame writes nothing.
    QVERIFY(!device.grabFrame()); // nothing arrived yet
    QVERIFY(!device.saveFrame(QDir::temp().filePath("never-written.bmp")));

    const QImage want = sample(QSize(64, 48));
    fake.pushFrame(0, encode(format, want));
    // Frames are taken on the capture thread, so the test polls until one is ready.
    QTRY_VERIFY(device.grabFrame());
    // Frames are handed out in RGB32 whatever the camera sends.
    QCOMPARE(device.frameBuffer().format(), QImage::Format_RGB32); // the screen's format
    QVERIFY(sameQuadrants(device.latestFrame(), want, tolerance));

    QTemporaryDir dir;
    const QString path = dir.filePath("Capture1.bmp");
    // The file is written as a BMP at the device's frame size.
    QVERIFY(device.saveFrame(path));
    QImage saved(path, "BMP");
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.depth(), 32); // Qt loads 24-bit BMPs as RGB32
    QVERIFY(sameQuadrants(saved.convertToFormat(QImage::Format_RGB888), want, tolerance));
}

void TestV4l2::streamingThreadIsNamed()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam", {V4L2_PIX_FMT_YUYV}));
    {
        V4l2Device device(fake.functions(), "/dev/video0", kFast);
        // The capture thread is named and exists only while the device is open.
        QVERIFY(!threadNames().contains(QStringLiteral("pxm-capture")));
        device.open();
        QTRY_VERIFY2(threadNames().contains(QStringLiteral("pxm-capture")),
                     qPrintable(threadNames().join(u' ')));
    }
    // Checked without waiting: by the time the destructor returns, the capture thread is gone.
    QVERIFY(!threadNames().contains(QStringLiteral("pxm-capture")));
}

void TestV4l2::badFramesAreDropped_data()
{
    QTest::addColumn<quint32>("format");
    // Kind 0 reports only half the bytes as used, kind 1 sends half the data (or RGB24 one byte
    // short), and kind 2 sends a valid JPEG of 32 x 24 while the stream is at 64 x 48; a JPEG
    // carries its own size, so kind 2 applies only to MJPEG.
    QTest::addColumn<int>("kind"); // 0: short by bytes used, 1: truncated data, 2: other size
    QTest::newRow("yuyv short") << quint32(V4L2_PIX_FMT_YUYV) << 0;
    QTest::newRow("rgb24 one byte short") << quint32(V4L2_PIX_FMT_RGB24) << 1;
    QTest::newRow("mjpeg truncated") << quint32(V4L2_PIX_FMT_MJPEG) << 1;
    QTest::newRow("mjpeg of another size") << quint32(V4L2_PIX_FMT_MJPEG) << 2;
}

void TestV4l2::badFramesAreDropped()
{
    QFETCH(quint32, format);
    QFETCH(int, kind);
    if (FrameConverter::isCompressed(format) && !jpegWriterAvailable())
        QSKIP("no JPEG writer to make the test frames");

    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam", {format}));
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    device.open();
    const QImage first = sample(QSize(64, 48), 0);
    const QImage second = sample(QSize(64, 48), 1);
    fake.pushFrame(0, encode(format, first));
    QTRY_VERIFY(device.grabFrame());
    // The first buffer must be given back before the bad frame is pushed, so the count below
    // reaches 2 only once the bad one has been seen.
    QTRY_COMPARE(fake.consumed(0), 1);

    QByteArray bad = encode(format, second);
    if (kind == 0)
        fake.pushFrame(0, bad, size_t(bad.size() / 2));
    else if (kind == 1)
        fake.pushFrame(0, bad.left(format == V4L2_PIX_FMT_RGB24 ? bad.size() - 1 : bad.size() / 2));
    else
        fake.pushFrame(0, encode(format, sample(QSize(32, 24), 1)));
    QTRY_COMPARE(fake.consumed(0), 2); // the program has looked at it and given the buffer back
    QVERIFY(device.grabFrame());
    // The dropped frame leaves the last good picture in place and grabFrame still true.
    QVERIFY(sameQuadrants(device.frameBuffer(), first, 10));

    fake.pushFrame(0, encode(format, second));
    // A sound frame after the bad one is shown again.
    QTRY_VERIFY(device.grabFrame() && sameQuadrants(device.frameBuffer(), second, 10));
}

// BT.601 limited range, in floating point: what a YUYV webcam frame means.
QRgb referencePixel(int y, int u, int v)
{
    const double c = 1.164 * (y - 16);
    const double d = u - 128;
    const double e = v - 128;
    auto to8 = [](double x) { return qBound(0, qRound(x), 255); };
    return qRgb(to8(c + 1.596 * e), to8(c - 0.392 * d - 0.813 * e), to8(c + 2.017 * d));
}

// A YUYV frame made by a rule from the pixel pair's position, with padding after each row.
QByteArray yuyvFrame(QSize size, int padding, const YuyvRule& rule)
{
    // Each row holds ceil(width / 2) pairs of four bytes plus padding; for width 33 and padding 12
    // that is 17 × 4 + 12 = 80 bytes.
    const int stride = (size.width() + 1) / 2 * 4 + padding;
    // Unused bytes are filled with 0x5A, not zero, so a converter that reads padding or past a row
    // shows wrong colours.
    QByteArray out(stride * size.height(), char(0x5A));
    for (int row = 0; row < size.height(); ++row) {
        for (int x = 0; x < size.width(); x += 2) {
            const std::array<int, 4> q = rule(x, row); // Y0 U Y1 V
            for (int i = 0; i < 4; ++i)
                out[row * stride + x * 2 + i] = char(q[size_t(i)]);
        }
    }
    return out;
}

void TestV4l2::yuyvMatchesReference_data()
{
    using Rule = YuyvRule;
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("padding");
    QTest::addColumn<Rule>("rule");
    // Every pair holds the same Y, U and V, giving one flat colour.
    auto flat = [](int y, int u, int v) { return Rule([=](int, int) { return std::array{y, u, y, v}; }); };
    QTest::newRow("black") << QSize(16, 4) << 0 << flat(16, 128, 128);
    QTest::newRow("white") << QSize(16, 4) << 0 << flat(235, 128, 128);
    QTest::newRow("mid grey") << QSize(16, 4) << 0 << flat(126, 128, 128);
    QTest::newRow("red") << QSize(16, 4) << 0 << flat(81, 90, 240);
    QTest::newRow("green") << QSize(16, 4) << 0 << flat(145, 54, 34);
    QTest::newRow("blue") << QSize(16, 4) << 0 << flat(41, 240, 110);
    // Y of 0 and 255 and chroma of 0 and 255 fall outside the limited range, so the results must
    // be clamped to 0..255.
    QTest::newRow("below black, above white clamp") << QSize(16, 2) << 0 << Rule([](int, int) {
        return std::array{0, 0, 255, 255};
    });
    // Across 128 pairs every Y from 0 to 255 appears once.
    QTest::newRow("luma ramp") << QSize(256, 2) << 0 << Rule([](int x, int) {
        return std::array{x, 128, x + 1, 128};
    });
    // U rises with the column and V falls with the row, so a swap of U and V or of chroma channels
    // shows as a large error.
    QTest::newRow("chroma sweep") << QSize(64, 64) << 0 << Rule([](int x, int row) {
        return std::array{40 + row * 2, x * 4, 200 - row, 255 - row * 4};
    });
    QTest::newRow("odd width, padded rows") << QSize(33, 5) << 12 << Rule([](int x, int row) {
        return std::array{20 + x * 6, 100 + row * 10, 30 + x * 6, 160 - row * 10};
    });
}

void TestV4l2::yuyvMatchesReference()
{
    using Rule = YuyvRule;
    QFETCH(QSize, size);
    QFETCH(int, padding);
    QFETCH(Rule, rule);

    const QByteArray frame = yuyvFrame(size, padding, rule);
    // Same stride as yuyvFrame, so the converter skips the padding after each row.
    const int stride = (size.width() + 1) / 2 * 4 + padding;
    const auto* data = reinterpret_cast<const uchar*>(frame.constData());
    const QImage got = FrameConverter::toImage(V4L2_PIX_FMT_YUYV, data, size_t(frame.size()), size, stride);
    QCOMPARE(got.size(), size);
    QCOMPARE(got.format(), QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < size.height(); ++row) {
        for (int x = 0; x < size.width(); ++x) {
            // Clearing the lowest bit gives the pair's first column; pixel 5 reads the pair at 4
            // and takes its Y1.
            const std::array<int, 4> q = rule(x & ~1, row);
            const QRgb want = referencePixel(x % 2 ? q[2] : q[0], q[1], q[3]);
            const QRgb have = got.pixel(x, row);
            worst = std::max({worst, std::abs(qRed(have) - qRed(want)), std::abs(qGreen(have) - qGreen(want)),
                              std::abs(qBlue(have) - qBlue(want))});
        }
    }
    // Fixed-point rounding only: a wrong coefficient, range or channel order is off by far more.
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1").arg(worst)));

    // A frame one byte short of its last row is refused, and leaves the image it was to fill.
    QImage kept = got;
    // Everything except the last row's padding and one data byte is given, so the data ends one
    // byte before the last row does.
    QVERIFY(!FrameConverter::convert(V4L2_PIX_FMT_YUYV, data, size_t(frame.size() - padding - 1), size,
                                     stride, kept));
    // A refused frame leaves the target image unchanged.
    QCOMPARE(kept, got);
}

void TestV4l2::frameConvertedOnlyWhenAsked()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam"));
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    device.open();
    fake.pushFrame(0, toYuyv(sample(QSize(64, 48), 0)));
    QTRY_VERIFY(device.grabFrame());
    // Until a new frame comes, every look gets the same converted picture.
    const QImage first = device.latestFrame();
    // The same cacheKey shows the frame is converted once and then shared, not converted again on
    // every call.
    QCOMPARE(device.latestFrame().cacheKey(), first.cacheKey());
    QCOMPARE(device.frameBuffer().cacheKey(), first.cacheKey());
    // The newest of the frames that came meanwhile is the one converted when asked for.
    fake.pushFrame(0, toYuyv(sample(QSize(64, 48), 0)));
    fake.pushFrame(0, toYuyv(sample(QSize(64, 48), 1)));
    // All three buffers have been seen before the next call, so only the newest, variant 1, needs
    // converting.
    QTRY_COMPARE(fake.consumed(0), 3);
    QVERIFY(device.latestFrame().cacheKey() != first.cacheKey());
    QVERIFY(sameQuadrants(device.latestFrame(), sample(QSize(64, 48), 1), 3));
}

void TestV4l2::frameSizeChangeRestartsStreaming()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam"));
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    device.open();
    QCOMPARE(device.frameSize(), QSize(64, 48));
    // Set before the size change, to show a restart keeps controls.
    device.setControl(V4L2_CID_BRIGHTNESS, 200);

    device.setFrameSize(QSize(32, 24));
    QCOMPARE(device.frameSize(), QSize(32, 24));
    QCOMPARE(fake.size(0), QSize(32, 24));
    QVERIFY(fake.streaming(0));
    QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), 200);
    // The restart reuses the open descriptor instead of reopening the node.
    QCOMPARE(fake.openDescriptors(), 1);
    QVERIFY(!device.grabFrame()); // no frame of the old size is handed out

    const QImage small = sample(QSize(32, 24));
    fake.pushFrame(0, toYuyv(small));
    QTRY_VERIFY(device.grabFrame());
    QCOMPARE(device.frameBuffer().size(), QSize(32, 24));
    QVERIFY(sameQuadrants(device.frameBuffer(), small, 3));

    // An unsupported size throws and leaves size and streaming as they were, so frames of 32 x 24
    // keep coming.
    QVERIFY_THROWS_EXCEPTION(PixError, device.setFrameSize(QSize(123, 45)));
    QCOMPARE(device.frameSize(), QSize(32, 24));
    fake.pushFrame(0, toYuyv(sample(QSize(32, 24), 1)));
    QTRY_VERIFY(device.grabFrame() && sameQuadrants(device.frameBuffer(), sample(QSize(32, 24), 1), 3));
}

void TestV4l2::controls()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam"));
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    device.open();

    const QList<CaptureControl> list = device.controls();
    QStringList names;
    // Controls come out in the node's order, with names from the language table where it has them.
    for (const CaptureControl& c : list)
        names << c.name;
    // The class heading and the disabled control are left out.
    QCOMPARE(names,
             (QStringList{"Luminosité", "Contraste", "Balance des blancs automatique", "Vendor Zoom"}));
    // Under English the names are the table's; a control we do not name keeps the driver's.
    LoadLanguageTable(QStringLiteral("US"));
    QStringList english;
    for (const CaptureControl& c : device.controls())
        english << c.name;
    // Resets before any comparison, so a failed check cannot leave English active for later tests.
    SetActiveLanguageTable(nullptr);
    QCOMPARE(english, (QStringList{"Brightness", "Contrast", "Automatic white balance", "Vendor Zoom"}));
    // The first entry is brightness as defined in camera().
    QCOMPARE(list.at(0).minimum, 0);
    QCOMPARE(list.at(0).maximum, 255);
    QCOMPARE(list.at(0).defaultValue, 128);
    QCOMPARE(list.at(0).value, 100);
    QVERIFY(!list.at(0).isBoolean);
    QVERIFY(list.at(2).isBoolean);
    QCOMPARE(list.at(3).value, 2);

    device.setControl(V4L2_CID_BRIGHTNESS, 300);
    // 300 is above brightness's maximum and is clamped to 255 before it is set.
    QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), 255);
    device.setControl(V4L2_CID_AUTO_WHITE_BALANCE, 1);
    QCOMPARE(fake.controlValue(0, V4L2_CID_AUTO_WHITE_BALANCE), 1);
    // controls() reads values back from the node, so it sees the clamped value.
    QCOMPARE(device.controls().at(0).value, 255);
    device.setControl(0xdeadbeef, 1); // unknown: ignored
}

// A USB camera as udev and the driver describe it.
static ScriptedV4l2::Node usbCamera(const QString& card, const QString& bus, const QString& byId)
{
    ScriptedV4l2::Node n = camera(card);
    n.busInfo = bus;
    n.byId = byId;
    return n;
}

void TestV4l2::deviceComesBack_data()
{
    // Each row gives how the camera is lost, what stands at node 0 meanwhile, the node where it
    // comes back (-1 when the node stays), its bus after coming back and the path the device must
    // end up on.
    QTest::addColumn<Loss>("loss");
    QTest::addColumn<Occupant>("occupant");
    QTest::addColumn<int>("comesBackAt"); // -1: not unplugged, the node stays
    QTest::addColumn<QString>("busAfter");
    QTest::addColumn<QString>("expectedPath");
    const QString port1 = QStringLiteral("usb-0000:00:14.0-1");
    QTest::newRow("unplugged, same node")
        << Loss::Unplugged << Occupant::Nobody << 0 << port1 << "/dev/video0";
    QTest::newRow("unplugged, another node")
        << Loss::Unplugged << Occupant::Nobody << 3 << port1 << "/dev/video3";
    QTest::newRow("gone mid-frame, its twin takes the node")
        << Loss::MidFrame << Occupant::Twin << 3 << port1 << "/dev/video3";
    QTest::newRow("unplugged, another camera takes the node")
        << Loss::Unplugged << Occupant::Stranger << 4 << port1 << "/dev/video4";
    QTest::newRow("plugged into another port, known by its by-id link")
        << Loss::Unplugged << Occupant::Nobody << 5 << QStringLiteral("usb-0000:00:14.0-4") << "/dev/video5";
    QTest::newRow("EIO on the stream, its node stays")
        << Loss::StreamIoError << Occupant::Nobody << -1 << port1 << "/dev/video0";
}

void TestV4l2::deviceComesBack()
{
    QFETCH(Loss, loss);
    QFETCH(Occupant, occupant);
    QFETCH(int, comesBackAt);
    QFETCH(QString, busAfter);
    QFETCH(QString, expectedPath);

    const QString byId = QStringLiteral("usb-Maker_Cam_A1-video-index0");
    ScriptedV4l2 fake;
    fake.addNode(0, usbCamera("Cam", QStringLiteral("usb-0000:00:14.0-1"), byId));
    // Its twin on another port: the same card, never taken for ours.
    const ScriptedV4l2::Node twin = usbCamera("Cam", QStringLiteral("usb-0000:00:14.0-2"),
                                              QStringLiteral("usb-Maker_Cam_B2-video-index0"));
    fake.addNode(2, twin);
    V4l2Device device(fake.functions(), "/dev/video0", kFast);
    std::atomic<int> told{0};
    // Counts presence changes: one when the camera goes and one when it delivers again.
    device.setPresenceListener([&told] { ++told; });
    device.open();
    device.setFrameSize(QSize(32, 24)); // the size the user chose; a fresh camera starts at 64 x 48
    // Set once before the loss; it must be set again on the node the camera comes back at.
    device.setControl(V4L2_CID_BRIGHTNESS, 42);
    fake.pushFrame(0, toYuyv(sample(QSize(32, 24), 0)));
    QTRY_VERIFY(device.grabFrame());
    QVERIFY(device.isPresent());
    QCOMPARE(told.load(), 0);

    switch (loss) {
    case Loss::Unplugged:
        fake.unplug(0);
        break;
    case Loss::MidFrame: {
        const QByteArray frame = toYuyv(sample(QSize(32, 24), 1));
        // Only a third of the frame arrives before the node vanishes.
        fake.pushFrameThenUnplug(0, frame, size_t(frame.size() / 3));
        break;
    }
    case Loss::StreamIoError:
        fake.failDescriptors(0, EIO);
        break;
    }
    // The loss is announced once, whatever its cause.
    QTRY_COMPARE(told.load(), 1);
    QVERIFY(!device.isPresent());
    QVERIFY(!device.grabFrame());
    QVERIFY(device.latestFrame().isNull());
    // Losing the camera does not close the device; it stays open and keeps looking.
    QVERIFY(device.isOpen());

    if (comesBackAt >= 0) {
        // A removed node's descriptors are all released.
        QCOMPARE(fake.openDescriptors(), 0);
        if (occupant != Occupant::Nobody)
            fake.addNode(0,
                         occupant == Occupant::Twin ? twin : usbCamera("Other", "usb-0000:00:14.0-1", "x"));
        // It keeps looking, and takes neither the twin nor what stands at its old number.
        const int looks = fake.opens(0);
        // At least two more opens of node 0 show that it keeps trying there, while the checks
        // below show it never settles on the twin or on what stands at node 0.
        QTRY_VERIFY(fake.opens(0) >= looks + 2);
        QCOMPARE(told.load(), 1);
        QVERIFY(!device.isConnected());
        QVERIFY(!fake.streaming(0));
        QCOMPARE(fake.openDescriptors(), 0);
        // The twin at node 2 keeps its fresh size, so it was never set up for our camera.
        QCOMPARE(fake.size(2), QSize(64, 48));
        ScriptedV4l2::Node back = usbCamera("Cam", busAfter, byId);
        // The camera returns at the row's node, possibly on another port; it is found by its by-id
        // link.
        fake.addNode(comesBackAt, back);
    }
    // For the EIO row the camera never left node 0.
    const int node = std::max(comesBackAt, 0);
    QTRY_VERIFY(device.isConnected());
    QCOMPARE(device.path(), expectedPath);
    // Open again, but not back until it delivers.
    QVERIFY(!device.isPresent());
    QCOMPARE(told.load(), 1);
    // The size and brightness chosen before the loss are put back on the node found.
    QCOMPARE(fake.size(node), QSize(32, 24));
    QCOMPARE(device.frameSize(), QSize(32, 24));
    QCOMPARE(fake.controlValue(node, V4L2_CID_BRIGHTNESS), 42);
    QVERIFY(!fake.streaming(2));
    if (occupant != Occupant::Nobody) {
        QVERIFY(!fake.streaming(0));
        // The occupant of node 0 is left at its own size and never streamed.
        QCOMPARE(fake.size(0), QSize(64, 48));
    }

    const QImage after = sample(QSize(32, 24), 1);
    fake.pushFrame(node, toYuyv(after));
    QTRY_VERIFY(device.grabFrame() && sameQuadrants(device.frameBuffer(), after, 3));
    // The second notice comes only once a frame has been delivered.
    QTRY_COMPARE(told.load(), 2);
    QVERIFY(device.isPresent());
}

void TestV4l2::closeWhileGoneDoesNotHang()
{
    ScriptedV4l2 fake;
    fake.addNode(0, camera("Cam"));
    {
        V4l2Device device(fake.functions(), "/dev/video0", V4l2Device::Options{60000, 20});
        device.open();
        fake.unplug(0);
        // The capture thread notices the loss on its own, so the test waits for it.
        QTRY_VERIFY(!device.isConnected());
        // With no camera, a size change throws instead of waiting.
        QVERIFY_THROWS_EXCEPTION(PixError, device.setFrameSize(QSize(32, 24)));
        // Even with the large first option value, close() returns promptly once the camera is
        // gone.
        device.close();
        QVERIFY(!device.isOpen());
    }
    // After the device is destroyed, no descriptor is left open.
    QCOMPARE(fake.openDescriptors(), 0);
}

QTEST_GUILESS_MAIN(TestV4l2)
#include "tst_v4l2.moc"
