#pragma once

#include "model/PublishSnapshot.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <sys/types.h>

// The picture a request gets, from memory. The newest capture comes as the cycle made it; a file
// (the offline picture, or a capture left by an earlier run before this run's first one) is read
// once and kept while its size and time stay the same. Callable from any thread.
class WebPicture
{
public:
    // Bigger files are refused: they would all be held in memory.
    static constexpr qint64 kLargest = qint64(256) << 20;

    struct Choice
    {
        QString path;    // the file served, as the program names it
        QByteArray type; // from the file's extension
        QByteArray bytes;
        int error = 0; // errno when the file could not be read; bytes are then empty
        // Changes with each new picture (quoted, for ETag), and the picture's time (ms since the
        // epoch), when there is a picture.
        QByteArray tag;
        qint64 modified = 0;
    };

    Choice choose(const PublishSnapshot& snapshot);

private:
    struct Kept
    {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        qint64 modified = 0; // ns
        QByteArray bytes;
        QByteArray tag;
    };

    int readFile(const QString& path, Kept& kept, Choice& choice);

    std::mutex m_mutex;
    Kept m_offline;
    Kept m_capture; // a capture file, until the cycle hands its pictures over
};
