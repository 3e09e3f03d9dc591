#include "app/Services.h"

#include "BuildConfig.h"
#include "imaging/DriverList.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/V4l2Functions.h"
#include "net/HostName.h"
#include "net/Reach.h"

#include <QGuiApplication>

QList<DriverEntry> Services::systemDrivers()
{
    // The test pattern starts at one of its sizes when PIXAMOOR_TEST_PATTERN_SIZE names it
    // ("1920x1080"): the benchmarks measure the program at every size.
    const QStringList wanted = qEnvironmentVariable("PIXAMOOR_TEST_PATTERN_SIZE").split(u'x');
    const QSize size(wanted.value(0).toInt(), wanted.value(1).toInt());
    return DriverList::enumerate(
        V4l2Functions::system(),
        [size] {
            auto device = std::make_unique<TestPatternDevice>();
            if (device->frameSizes().contains(size))
                device->setFrameSize(size);
            return device;
        },
        TestPatternDevice::description());
}

QDateTime Services::systemClock()
{
    return QDateTime::currentDateTime();
}

bool Services::clockIsSystem() const
{
    const auto* function = clock.target<QDateTime (*)()>();
    return function && *function == &Services::systemClock;
}

QString Services::systemHostLookup(const QString& address)
{
    // Where only the loopback may be reached, no other address is looked up either.
    return systemMayReach(address) ? IpToHostName(address) : QString();
}

bool Services::systemMayReach(const QString& host)
{
    return Reach::systemAllows(host);
}

QString Services::systemMakerSite()
{
    return QStringLiteral(PIXAMOOR_SITE);
}

bool Services::systemHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
