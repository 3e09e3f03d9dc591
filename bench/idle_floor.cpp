// The floor of the idle measurements (bench_idle.sh): a bare Qt window that does the program's
// real work, one capture and one JPEG per period, and nothing else.
//   idle_floor [WIDTHxHEIGHT] [period in seconds] [JPEG path]
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList size = args.value(1, QStringLiteral("640x480")).split(u'x');
    const int period = args.value(2, QStringLiteral("10")).toInt();
    const QString path = args.value(3, QDir::temp().filePath(QStringLiteral("idle_floor.jpg")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("idle_floor"));
    window.show();

    auto* device = new TestPatternDevice;
    device->setFrameSize(QSize(size.value(0).toInt(), size.value(1).toInt()));
    device->open();
    auto capture = [device, path] {
        device->grabFrame();
        SaveJpeg(device->frameBuffer(), path, 90);
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, capture);
    timer.start(period * 1000);
    capture();
    const int result = app.exec();
    delete device;
    return result;
}
