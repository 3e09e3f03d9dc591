/*
 * Decides from a host name as written whether the program may reach it: names under .invalid
 * never, and, when the loopback-only environment variable is set, only localhost, its subnames and
 * loopback addresses. Brackets and a trailing dot are stripped before comparing.
 */
#include "net/Reach.h"

#include <QHostAddress>

bool Reach::isLoopback(const QString& host)
{
    QString name = host;
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(u'.'))
        name.chop(1);
    // Names under localhost are the loopback's too (RFC 6761); libcurl answers them itself.
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        name.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool Reach::neverResolves(const QString& host)
{
    QString name = host;
    if (name.endsWith(u'.'))
        name.chop(1);
    return name.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0 ||
           name.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

bool Reach::systemAllows(const QString& host)
{
    // Read once per process, so setting the variable after the first call changes nothing.
    static const bool loopbackOnly = qEnvironmentVariableIsSet("PIXAMOOR_LOOPBACK_ONLY");
    if (neverResolves(host))
        return false;
    return !loopbackOnly || isLoopback(host);
}
