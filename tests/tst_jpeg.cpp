/*
 * Tests the JPEG writer and decoder by saving a synthetic four-colour picture and checking the
 * result. Headers are read back through libjpeg, and decoded pixels are compared with a tolerance.
 * Each slot works inside a QTemporaryDir, which Qt removes afterwards. Listing that directory
 * shows that a save, whether it succeeds or fails, leaves no extra file beside its target.
 */
#include "TestMain.h"
#include "imaging/BmpFile.h"
#include "imaging/JpegCodec.h"
#include "platform/PixError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <thread>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {
// What a JPEG file says about itself, read back through libjpeg.
struct JpegHeader
{
    // Set only once the header was read without a libjpeg error; after an error every field keeps
    // its default.
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    bool arithmetic = false;
    int precision = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    // Largest and smallest value over every quantization table the header defines; if there are no
    // tables, minQuant stays at the 65535 it starts from.
    int maxQuant = 0;
    int minQuant = 0;
};

// pub must stay the first member so the jpeg_error_mgr pointer libjpeg holds can be cast back to
// ErrorJump in jumpOnError.
struct ErrorJump
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp in
// readHeaderInto.
void jumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

bool readHeaderInto(const QByteArray& bytes, JpegHeader& h)
{
    jpeg_decompress_struct cinfo{};
    ErrorJump err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpOnError;
    // setjmp returns nonzero only when jumpOnError fires; the decompressor is then destroyed and
    // h.ok stays false.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The memory source reads straight from bytes, which outlives cinfo because cinfo is destroyed
    // before returning.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    // With TRUE an image is required, so garbage or a tables-only stream reaches error_exit and
    // the jump.
    jpeg_read_header(&cinfo, TRUE);
    h.width = int(cinfo.image_width);
    h.height = int(cinfo.image_height);
    h.components = cinfo.num_components;
    h.progressive = cinfo.progressive_mode;
    h.arithmetic = cinfo.arith_code;
    h.precision = cinfo.data_precision;
    h.colorSpace = cinfo.jpeg_color_space;
    h.minQuant = 65535;
    // Unused slots of quant_tbl_ptrs are null and skipped.
    for (JQUANT_TBL* table : cinfo.quant_tbl_ptrs) {
        if (!table)
            continue;
        for (UINT16 q : table->quantval) {
            h.maxQuant = qMax(h.maxQuant, int(q));
            h.minQuant = qMin(h.minQuant, int(q));
        }
    }
    jpeg_destroy_decompress(&cinfo);
    h.ok = true;
    return true;
}

// The return value is dropped because h.ok carries the same result.
JpegHeader headerOf(const QByteArray& bytes)
{
    JpegHeader h;
    readHeaderInto(bytes, h);
    return h;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A missing file yields an empty array, so a read failure shows up as wrong bytes rather than
    // an exception.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Four flat quadrants: red, green, blue, white.
QImage quadrants(QImage::Format format)
{
    // Drawn in RGB32 and then converted, so every format starts from the same pixels. The 32x24
    // quadrants are multiples of 8, and the sampled points lie 8 pixels inside each quadrant.
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (y < 24)
                img.setPixel(x, y, x < 32 ? qRgb(220, 20, 20) : qRgb(20, 200, 20));
            else if (x < 32)
                img.setPixel(x, y, qRgb(20, 20, 220));
    return img.convertToFormat(format);
}

bool near(QColor a, QColor b)
{
    // Allows for JPEG loss below 12 per channel: red 220 read back as 210 passes, 208 fails.
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

QStringList entriesOf(const QString& dir)
{
    // Hidden files are listed too, so a dot-named leftover temporary file is still caught.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

// Each _data slot feeds rows, through QFETCH, to the slot of the same name.
class TestJpeg : public QObject
{
    Q_OBJECT
private slots:
    void baselineThreeComponents_data();
    void baselineThreeComponents();
    void qualityZeroIsOne();
    void decodeIntoScreenFormat_data();
    void decodeIntoScreenFormat();
    void fileReplaced();
    void writeFailures();
    void readersNeverSeePartialFile();
    void fromBitmapFile();
    void bitmapLayouts();
};

// Whatever the picture's pixel format, the file is a baseline JPEG with three YCbCr components
// and the colours survive.
void TestJpeg::baselineThreeComponents_data()
{
    // The format is stored as an int and cast back to QImage::Format in the test.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << 90;
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << 90;
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << 75;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << 90;
    QTest::newRow("RGB16") << int(QImage::Format_RGB16) << 100;
    QTest::newRow("indexed") << int(QImage::Format_Indexed8) << 90;
}

void TestJpeg::baselineThreeComponents()
{
    QFETCH(int, format);
    QFETCH(int, quality);
    QTemporaryDir dir;
    const QString path = dir.filePath("Capture1.jpg");
    const QImage img = quadrants(QImage::Format(format));
    SaveJpeg(img, path, quality);
    const QByteArray bytes = fileBytes(path);
    const JpegHeader h = headerOf(bytes);
    QVERIFY(h.ok);
    QCOMPARE(h.width, 64);
    QCOMPARE(h.height, 48);
    QCOMPARE(h.components, 3);
    QCOMPARE(int(h.colorSpace), int(JCS_YCbCr));
    QVERIFY(!h.progressive);
    QVERIFY(!h.arithmetic);
    QCOMPARE(h.precision, 8);
    QVERIFY(bytes.contains(QByteArray("\xFF\xC0", 2))); // SOF0: baseline

    // Each quadrant is sampled at a point away from colour edges, where block artefacts blur.
    const QImage back = JpegCodec::decodeFile(path);
    QVERIFY(near(back.pixelColor(8, 8), QColor(220, 20, 20)));
    QVERIFY(near(back.pixelColor(56, 8), QColor(20, 200, 20)));
    QVERIFY(near(back.pixelColor(8, 40), QColor(20, 20, 220)));
    QVERIFY(near(back.pixelColor(56, 40), Qt::white));
}

// Quality 0 is the library's lowest, 1: with baseline forced every quantizer is clipped to 255.
void TestJpeg::qualityZeroIsOne()
{
    QTemporaryDir dir;
    const QImage img = quadrants(QImage::Format_RGB32);
    // Quality 0 must produce a file byte-for-byte identical to quality 1.
    SaveJpeg(img, dir.filePath("q0.jpg"), 0);
    SaveJpeg(img, dir.filePath("q1.jpg"), 1);
    SaveJpeg(img, dir.filePath("q100.jpg"), 100);
    const QByteArray q0 = fileBytes(dir.filePath("q0.jpg"));
    QCOMPARE(q0, fileBytes(dir.filePath("q1.jpg")));
    const JpegHeader h0 = headerOf(q0);
    // With both extremes at 255, every table entry was clipped.
    QCOMPARE(h0.maxQuant, 255);
    QCOMPARE(h0.minQuant, 255);
    const JpegHeader h100 = headerOf(fileBytes(dir.filePath("q100.jpg")));
    // At quality 100 every quantizer is 1, so the file must also be larger.
    QCOMPARE(h100.maxQuant, 1);
    QVERIFY(fileBytes(dir.filePath("q100.jpg")).size() > q0.size());
}

void TestJpeg::decodeIntoScreenFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("RGB32") << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("grayscale, converted") << int(QImage::Format_Grayscale8);
}

void TestJpeg::decodeIntoScreenFormat()
{
    QFETCH(int, format);
    const QByteArray bytes = JpegCodec::encode(quadrants(QImage::Format_RGB32), 95);
    const QImage img = JpegCodec::decode(bytes, QImage::Format(format));
    QCOMPARE(int(img.format()), format);
    QCOMPARE(img.size(), QSize(64, 48));
    // A grey picture has no hue to check, so only its format and size are compared.
    if (format == QImage::Format_Grayscale8)
        return;
    QVERIFY(near(img.pixelColor(8, 8), QColor(220, 20, 20)));
    QVERIFY(near(img.pixelColor(8, 40), QColor(20, 20, 220)));
    // JPEG carries no alpha, so even the ARGB target must come back opaque.
    QCOMPARE(qAlpha(img.pixel(56, 40)), 255);
    // Without a format argument, decode gives RGB32.
    QCOMPARE(JpegCodec::decode(bytes).format(), QImage::Format_RGB32);
}

void TestJpeg::fileReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Capture2.jpg");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // At 200000 bytes the old file is far larger than the new JPEG, so an exact byte match proves
    // it was replaced, not overwritten in place.
    old.write(QByteArray(200000, 'x'));
    old.close();
    const QImage img = quadrants(QImage::Format_RGB32);
    SaveJpeg(img, path, 80);
    QCOMPARE(fileBytes(path), JpegCodec::encode(img, 80));
    // No temporary file is left beside it.
    QCOMPARE(entriesOf(dir.path()), QStringList{"Capture2.jpg"});
}

void TestJpeg::writeFailures()
{
    QTemporaryDir dir;
    const QImage img = quadrants(QImage::Format_RGB32);
    // A missing directory, a null image and a read-only device each throw PixError.
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(img, dir.filePath("no/such/dir/x.jpg"), 90));
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(QImage(), dir.filePath("empty.jpg"), 90));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(img, readOnly, 90));

    // A read-only file is not replaced behind the user's back.
    const QString locked = dir.filePath("locked.jpg");
    QFile f(locked);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
    // If the file still opens for writing, the permission cannot be tested and the slot is
    // skipped.
    if (QFile(locked).open(QIODevice::WriteOnly))
        QSKIP("running with rights that ignore file permissions");
    QVERIFY_THROWS_EXCEPTION(PixError, SaveJpeg(img, locked, 90));
    QCOMPARE(fileBytes(locked), QByteArray("keep"));
    // After the failure, no temporary file remains.
    QCOMPARE(entriesOf(dir.path()), QStringList{"locked.jpg"});
}

// A reader on another thread reads the file over and over while it is rewritten: every read
// is one whole picture, the old one or the new one.
void TestJpeg::readersNeverSeePartialFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Capture3.jpg");
    // The noisy pattern makes a more than ten times larger than b, so a mix of the two would fail
    // the comparison.
    QImage big(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
    const QByteArray a = JpegCodec::encode(big, 95);
    const QByteArray b = JpegCodec::encode(quadrants(QImage::Format_RGB32), 50);
    QVERIFY(a.size() > 10 * b.size());
    JpegCodec::writeFile(path, a);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    // Each read must equal one whole file; anything else counts as torn.
    std::thread reader([&] {
        while (!stop.load()) {
            const QByteArray got = fileBytes(path);
            if (got != a && got != b)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    int writes = 0;
    // A PixError ends the loop but still lets the reader be stopped and joined; a joinable
    // std::thread that is destroyed would terminate. The early stop then shows as writes below
    // 400.
    try {
        for (; writes < 400; ++writes)
            JpegCodec::writeFile(path, writes % 2 ? a : b);
    } catch (const PixError&) {
    }
    stop = true;
    reader.join();
    QCOMPARE(writes, 400);
    // At least one read shows the reader ran while writes were going on.
    QVERIFY(reads.load() > 0);
    QCOMPARE(torn.load(), 0);
    QCOMPARE(entriesOf(dir.path()), QStringList{"Capture3.jpg"});
}

void TestJpeg::fromBitmapFile()
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath("temp.bmp");
    QVERIFY(BmpFile::save(quadrants(QImage::Format_RGB888), bmp));
    const QString jpg = dir.filePath("snap.jpg");
    SaveBitmapAsJpeg(bmp, jpg, 90);
    QCOMPARE(headerOf(fileBytes(jpg)).components, 3);
    const QImage back = JpegCodec::decodeFile(jpg);
    QVERIFY(near(back.pixelColor(56, 8), QColor(20, 200, 20)));
    QVERIFY(near(back.pixelColor(8, 40), QColor(20, 20, 220)));

    // A missing or broken bitmap is an error and leaves no JPEG behind.
    const QString none = dir.filePath("none.jpg");
    QVERIFY_THROWS_EXCEPTION(PixError, SaveBitmapAsJpeg(dir.filePath("missing.bmp"), none, 90));
    // The text starts with the bitmap signature but has no valid header, so the failure comes from
    // parsing the file rather than opening it.
    QFile broken(bmp);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("BM garbage");
    broken.close();
    QVERIFY_THROWS_EXCEPTION(PixError, SaveBitmapAsJpeg(bmp, none, 90));
    // After both failures, no target JPEG exists.
    QVERIFY(!QFile::exists(none));
}

// The bitmap is the same from a 32-bit and a 24-bit picture, and reads back as written.
void TestJpeg::bitmapLayouts()
{
    const QImage rgb32 = quadrants(QImage::Format_RGB32);
    // A width of 63 gives 189 bytes of 24-bit pixels per row, padded to 192.
    QImage odd = rgb32.copy(0, 0, 63, 47); // rows padded to four bytes
    const QByteArray fromRgb32 = BmpFile::encode(odd);
    // 32-bit and 24-bit input must encode to identical bitmap bytes.
    QCOMPARE(fromRgb32, BmpFile::encode(odd.convertToFormat(QImage::Format_RGB888)));
    QImage back;
    QVERIFY(back.loadFromData(fromRgb32, "BMP"));
    // Converted back to RGB32 because odd is RGB32 and QImage equality includes the format.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), odd);
}

PIXAMOOR_TEST_MAIN(TestJpeg)
#include "tst_jpeg.moc"
