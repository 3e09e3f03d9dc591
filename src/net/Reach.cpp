#include "net/Reach.h"

#include <QHostAddress>

bool Reach::isLoopback(const QString& host)
{
    QString name = host;
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool Reach::systemAllows(const QString& host)
{
    static const bool loopbackOnly = qEnvironmentVariableIsSet("PIXAMOOR_LOOPBACK_ONLY");
    return !loopbackOnly || isLoopback(host);
}
