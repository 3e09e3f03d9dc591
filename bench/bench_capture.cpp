// Milliseconds per frame for the JPEG writer and for one whole capture cycle, at the sizes the
// test-pattern source offers.
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "platform/ProgramFolder.h"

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
    const QSize size = kSizes[state.range(0)];
    Services services;
    services.drivers = [size] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [size] {
                                       auto device = std::make_unique<TestPatternDevice>();
                                       device->setFrameSize(size);
                                       return device;
                                   }}};
    };
    Publisher publisher(services);
    publisher.createFolders();
    publisher.connectDriver(0);
    publisher.setLive(true);
    for (auto _ : state)
        publisher.cycle().TimerTimer();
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
