#pragma once

#include <QList>
#include <QStringList>

// The sizes of the PNG icons.
inline QList<int> iconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

// Every file an install puts under its prefix, relative to it.
inline QStringList installedFiles()
{
    QStringList files = {
        QStringLiteral("bin/pixamoor"),
        QStringLiteral("share/applications/pixamoor.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/pixamoor.svg"),
        QStringLiteral("share/metainfo/pixamoor.metainfo.xml"),
        QStringLiteral("share/man/man1/pixamoor.1"),
        QStringLiteral("lib/systemd/user/pixamoor.service"),
    };
    for (const int size : iconSizes())
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/pixamoor.png").arg(size);
    files.sort();
    return files;
}
