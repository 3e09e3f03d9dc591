#include "app/Services.h"

#include "BuildConfig.h"
#include "imaging/DriverList.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/V4l2Functions.h"
#include "net/HostName.h"

#include <QGuiApplication>

QList<DriverEntry> Services::systemDrivers()
{
    return DriverList::enumerate(
        V4l2Functions::system(), [] { return std::make_unique<TestPatternDevice>(); },
        TestPatternDevice::description());
}

QString Services::systemHostLookup(const QString& address)
{
    return IpToHostName(address);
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
