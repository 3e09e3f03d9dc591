#pragma once

#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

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

// A picture of noise: it hardly compresses, so each seed gives a file of its own and of some size.
inline QString noiseJpeg(const QString& path, int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    SaveJpeg(image, path, 90);
    return path;
}

// The messages of the history's entries, oldest first.
inline QStringList historyMessages(const HistoryLog& history)
{
    QStringList messages;
    for (const QString& line : history.lines())
        messages << HistoryLog::splitLine(line).value(1);
    return messages;
}
