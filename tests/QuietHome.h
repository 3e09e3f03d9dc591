#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// A program folder whose settings switch the scheduled update check off, so that a window made in
// a test never reaches out for the maker's site. An existing settings file is left as it is.
inline bool quietHome(const QString& folder)
{
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/pixamoor.ini"));
    if (ini.exists())
        return true;
    return ini.open(QIODevice::WriteOnly) && ini.write("[Setup]\r\nAutoCheck=0\r\n") > 0;
}
