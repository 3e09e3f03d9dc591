// Milliseconds per frame for the JPEG writer and for one whole capture cycle, at the sizes the
// test-pattern source offers.
#include "app/CaptureCycle.h"
#include "app/Settings.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
const QSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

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

void BM_CaptureCycle(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("PIXAMOOR_HOME", dir.path().toUtf8());
    ProgramFolder::reset();
    Settings settings = Settings::defaults();
    QDir().mkpath(settings.PathCapture);
    TestPatternDevice device;
    device.setFrameSize(kSizes[state.range(0)]);
    device.open();
    CaptureCycle cycle(settings);
    cycle.isLive = [] { return true; };
    cycle.device = [&device] { return &device; };
    for (auto _ : state)
        cycle.TimerTimer();
    state.SetLabel(QStringLiteral("%1x%2")
                       .arg(kSizes[state.range(0)].width())
                       .arg(kSizes[state.range(0)].height())
                       .toStdString());
}
} // namespace

BENCHMARK(BM_SaveJpeg)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureCycle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
