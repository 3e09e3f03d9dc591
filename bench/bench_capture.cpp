// Milliseconds per frame for the JPEG writer and for one whole capture cycle, at the sizes the
// test-pattern source offers; and the in-memory stamp path beside its floor, as a ratio.
#include "PublisherParts.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/BmpFile.h"
#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "model/Settings.h"
#include "platform/FrameMemory.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {
const QSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

using Clock = std::chrono::steady_clock;

// The floor's encode: libjpeg straight from 32-bit pixels, the settings the program uses.
std::vector<unsigned char> rawEncode(const QImage& img, int quality)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The floor's decode: libjpeg straight into 32-bit pixels.
void rawDecode(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void plainWrite(const QByteArray& path, const QByteArray& bytes)
{
    // Over the file in place, as the slots' bitmaps are written.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    (void)written;
    ::close(fd);
}

// Four corners as a webcam typically has them: outline, shadow, a box, plain.
CornerTexts typicalCorners()
{
    CornerTexts c;
    const QString texts[] = {QStringLiteral("Pixamoor - Webcam %dt"), QStringLiteral("%ld"),
                             QStringLiteral("Vue sur le port"), QStringLiteral("%lt")};
    for (int i = 0; i < 4; ++i) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(i == 0 ? 14 : 10);
        font.setBold(i == 0);
        c[size_t(i)].Text = texts[i];
        c[size_t(i)].Font = font;
    }
    c[HG].Outline = true;
    c[HG].EffectColor = 0;
    c[HD].Shadow = true;
    c[BG].BackColor = 0x00800000;
    return c;
}

// Stamping alone, one corner style at a time: plain, outline, shadow, box.
void BM_StampCorners(benchmark::State& state)
{
    CornerTexts corners = typicalCorners();
    for (TCornerText& c : corners) {
        c.Outline = state.range(0) == 1;
        c.Shadow = state.range(0) == 2;
        c.BackColor = state.range(0) == 3 ? 0x00800000 : -1;
    }
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (auto _ : state) {
        QImage shown = picture;
        DrawCornerTexts(shown, corners);
        benchmark::DoNotOptimize(shown.constBits());
    }
    const char* styles[] = {"plain", "outline", "shadow", "box"};
    state.SetLabel(styles[state.range(0)]);
}

struct Ratio
{
    double path = 0;
    double floor = 0;
    double stamp = 0;
};
Ratio g_ratios[3];

// The cycle's necessary work done in memory, timed beside its floor on the same frame. The path:
// copy the frame into the screen's 32-bit format, stamp the four corners, encode, replace the
// published JPEG, write the slot's bitmap, decode the shown picture from the bytes. The floor: a
// frame copy, a raw libjpeg encode and decode with the same settings and pixel format, and a plain
// write of the bitmap's bytes.
void BM_StampPathVsFloor(benchmark::State& state)
{
    const int index = int(state.range(0));
    TestPatternDevice device;
    device.setFrameSize(kSizes[index]);
    device.open();
    device.grabFrame();
    const QImage frame = device.frameBuffer();
    const CornerTexts corners = typicalCorners();
    QTemporaryDir dir;
    const QString jpgPath = dir.path() + QStringLiteral("/Capture1.jpg");
    const QString bmpPath = dir.path() + QStringLiteral("/Capture1.bmp");
    const QByteArray floorBmp = QFile::encodeName(dir.path() + QStringLiteral("/floor.bmp"));
    const QImage frame32 = frame.convertToFormat(QImage::Format_RGB32);
    const QByteArray bmpBytes = BmpFile::encode(frame);
    std::vector<unsigned char> pixels;

    // Milliseconds summed per step: copy, stamp, encode, JPEG write, bitmap write, decode; then
    // the floor's copy, encode, decode and write.
    double step[10] = {};
    double path = 0;
    double floor = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        auto lap = [&t](double& into) {
            const auto now = Clock::now();
            into += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
        };
        const auto start = t;
        QImage shown = frame.convertToFormat(QImage::Format_RGB32);
        lap(step[0]);
        DrawCornerTexts(shown, corners);
        lap(step[1]);
        const QByteArray jpg = JpegCodec::encode(shown, 90);
        lap(step[2]);
        JpegCodec::writeFile(jpgPath, jpg);
        lap(step[3]);
        BmpFile::save(frame, bmpPath);
        lap(step[4]);
        QImage decoded = JpegCodec::decode(jpg);
        benchmark::DoNotOptimize(decoded.constBits());
        lap(step[5]);
        const double p = std::chrono::duration<double, std::milli>(t - start).count();
        path += p;
        state.SetIterationTime(p / 1000);

        const auto floorStart = t;
        QImage copy = frame.copy();
        benchmark::DoNotOptimize(copy.constBits());
        lap(step[6]);
        const std::vector<unsigned char> raw = rawEncode(frame32, 90);
        lap(step[7]);
        rawDecode(raw, pixels);
        lap(step[8]);
        plainWrite(floorBmp, bmpBytes);
        lap(step[9]);
        floor += std::chrono::duration<double, std::milli>(t - floorStart).count();
    }
    const double n = double(state.iterations());
    g_ratios[index] = {path / n, floor / n, step[1] / n};
    const char* names[] = {"copy",   "stamp",  "encode",   "jpg_write", "bmp_write",
                           "decode", "f_copy", "f_encode", "f_decode",  "f_write"};
    for (int i = 0; i < 10; ++i)
        state.counters[names[i]] = step[i] / n;
    state.counters["ratio"] = path / floor;
    state.SetLabel(
        QStringLiteral("%1x%2").arg(kSizes[index].width()).arg(kSizes[index].height()).toStdString());
}

void BM_SaveJpeg(benchmark::State& state)
{
    TestPatternDevice device;
    device.setFrameSize(kSizes[state.range(0)]);
    device.open();
    device.grabFrame();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.jpg");
    for (auto _ : state)
        SaveJpeg(device.frameBuffer(), path, 90);
    state.SetLabel(QStringLiteral("%1x%2")
                       .arg(kSizes[state.range(0)].width())
                       .arg(kSizes[state.range(0)].height())
                       .toStdString());
}

double g_cycles[3] = {0, 0, 0};

void BM_CaptureCycle(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("PIXAMOOR_HOME", dir.path().toUtf8());
    ProgramFolder::reset();
    const QSize size = kSizes[state.range(0)];
    Services services;
    services.drivers = [size] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [size] {
                                       auto device = std::make_unique<TestPatternDevice>();
                                       device->setFrameSize(size);
                                       return device;
                                   }}};
    };
    HistoryLog history;
    Publisher publisher(history, services);
    Settings settings = publisher.settings();
    settings.Corners[HG].Text = QStringLiteral("%d %t");
    settings.Corners[HG].Font = QFont(QStringLiteral("Arial"), 14);
    settings.Corners[HG].Outline = true;
    publisher.applySettings(settings);
    publisher.createFolders();
    publisher.connectDriver(0);
    publisher.setLive(true);
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        // From the tick until the JPEG is renamed, the bitmap written and the shown picture ready.
        const auto start = std::chrono::steady_clock::now();
        cycleOf(publisher).TimerTimer();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    g_cycles[state.range(0)] = total / n;
    state.SetLabel(QStringLiteral("%1x%2")
                       .arg(kSizes[state.range(0)].width())
                       .arg(kSizes[state.range(0)].height())
                       .toStdString());
}
} // namespace

BENCHMARK(BM_SaveJpeg)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureCycle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StampCorners)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampPathVsFloor)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameMemory::keepForReuse(); // as the program does
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nWhole capture cycle against the floor of the same run (ms per frame):\n");
    for (int i = 0; i < 3; ++i) {
        if (g_ratios[i].floor > 0 && g_cycles[i] > 0)
            std::printf("  %4dx%-4d  cycle %7.2f  floor %7.2f  ratio %.2f\n", kSizes[i].width(),
                        kSizes[i].height(), g_cycles[i], g_ratios[i].floor, g_cycles[i] / g_ratios[i].floor);
    }
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const Ratio& r = g_ratios[i];
        if (r.floor <= 0)
            continue;
        if (!any)
            std::printf("\nIn-memory stamp path against its floor (ms per frame):\n");
        any = true;
        std::printf("  %4dx%-4d  path %7.2f  floor %7.2f  (stamp %5.2f)  ratio %.2f\n", kSizes[i].width(),
                    kSizes[i].height(), r.path, r.floor, r.stamp, r.path / r.floor);
    }
    return 0;
}
