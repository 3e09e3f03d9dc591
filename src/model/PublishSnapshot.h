#pragma once

#include <QByteArray>
#include <QString>

// What the web server's threads and the upload worker need of the program's state, copied
// under one lock so that a reader never sees the live flag of one moment and the slot of another.
struct PublishSnapshot
{
    bool live = false;
    bool useEnd = false;
    QString endImage;    // as stored: a relative name is resolved by the reader
    int captureSlot = 3; // the slot of the newest finished capture files
    int freq = 10;       // seconds
    QString pathCapture; // ends with '/' when not empty
    QString displayVersion;
    int streamFps = 10; // 0: no live stream
    // The daily videos' folder, ending with '/'.
    QString timelapseFolder;
    // The newest capture as the cycle wrote it to pictureFile: the same bytes, shared and never
    // changed. Empty until the cycle has written one in this run.
    QByteArray picture;
    QString pictureFile;
    // When that picture was handed over (ms since the epoch), and its number in this run.
    qint64 pictureTime = 0;
    quint64 pictureSequence = 0;

    // The one naming of the capture files: PathCapture + "Capture" + slot + ext.
    static QString captureFileName(const QString& pathCapture, int slot, const QString& ext)
    {
        return pathCapture + QStringLiteral("Capture") + QString::number(slot) + ext;
    }
    // The newest finished capture file with this extension.
    QString captureFile(const QString& ext) const { return captureFileName(pathCapture, captureSlot, ext); }
};
