#pragma once

#include <QString>

// Hosts a fake name service knows; every other address has no name.
inline QString fakeLookup(const QString& address)
{
    if (address == QLatin1String("10.0.0.1"))
        return QStringLiteral("alpha.example");
    if (address == QLatin1String("10.0.0.2"))
        return QStringLiteral("beta.example");
    return {};
}
