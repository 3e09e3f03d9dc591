#pragma once

#include "platform/ErrorArg.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// What one upload run sends: bytes held in memory (a picture kept for its archive copy), or a file
// read as the transfer goes, so that a video of hundreds of MB never sits in memory. Each store of
// the run rewinds it; the size is the one the file had when it was opened.
class UploadSource
{
public:
    UploadSource() = default;
    explicit UploadSource(QByteArray bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.size()) {}

    // Opens the file for reading. False when it cannot: file() tells why.
    bool openFile(const QString& path);
    // The file opened (or not) by openFile; null for bytes.
    const QFile* file() const { return m_file.get(); }

    qint64 size() const { return m_size; }
    // The media type its file's name gives (a picture, a video), for servers that keep one; bytes
    // are a picture.
    QByteArray contentType() const;
    // False when the offset lies beyond the end or the file cannot seek.
    bool seek(qint64 offset);
    // Up to max bytes from the offset, 0 at the end; -1 when the file cannot be read (readError()).
    qint64 read(char* buffer, qint64 max);
    // The SHA-256 of the whole content in hex, read through once; the offset goes back to 0. Empty
    // when the file cannot be read.
    QByteArray sha256Hex();

    // Why a read or seek of the file failed since it was opened.
    bool readFailed() const { return m_readFailed; }
    const ErrorArg& readError() const { return m_readError; }

private:
    void failed();

    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
    qint64 m_size = 0;
    qint64 m_offset = 0;
    ErrorArg m_readError{QString()};
    bool m_readFailed = false;
};
