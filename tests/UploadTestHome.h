#pragma once

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QString>

// The program folder and HOME of an upload test, both under `root`: ~/.ssh of the machine is never
// read nor written, and a proxy nobody answers makes every upload go straight to its server.
inline void uploadTestHome(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/home"));
    qputenv("PIXAMOOR_HOME", (root + QStringLiteral("/home")).toUtf8());
    ProgramFolder::reset();
    QDir().mkpath(root + QStringLiteral("/user"));
    qputenv("HOME", (root + QStringLiteral("/user")).toUtf8());
    qputenv("ftp_proxy", "http://127.0.0.1:9");
    qputenv("all_proxy", "http://127.0.0.1:9");
}
