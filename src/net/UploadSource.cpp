#include "net/UploadSource.h"

#include "net/HttpText.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>

bool UploadSource::openFile(const QString& path)
{
    m_bytes.clear();
    m_offset = 0;
    m_size = 0;
    m_readFailed = false;
    // Unbuffered: libcurl asks for large chunks, and a second copy in Qt's buffer gains nothing.
    m_file = std::make_unique<QFile>(path);
    if (path.isEmpty() || !m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_size = m_file->size();
    return true;
}

QByteArray UploadSource::contentType() const
{
    return m_file ? HttpText::contentType(m_file->fileName()) : QByteArrayLiteral("image/jpeg");
}

void UploadSource::failed()
{
    // Right after the failed call: the cause is the errno it left.
    m_readError = ErrorArg::of(*m_file);
    m_readFailed = true;
}

bool UploadSource::seek(qint64 offset)
{
    if (offset < 0 || offset > m_size)
        return false;
    if (m_file && !m_file->seek(offset)) {
        failed();
        return false;
    }
    m_offset = offset;
    return true;
}

qint64 UploadSource::read(char* buffer, qint64 max)
{
    const qint64 n = std::min(max, m_size - m_offset);
    if (n <= 0)
        return 0;
    if (!m_file) {
        std::memcpy(buffer, m_bytes.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    const qint64 got = m_file->read(buffer, n);
    if (got < 0) {
        failed();
        return -1;
    }
    // A file cut short meanwhile ends early: the transfer then falls short of its announced size.
    m_offset += got;
    return got;
}

QByteArray UploadSource::sha256Hex()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!m_file) {
        hash.addData(m_bytes);
        return hash.result().toHex();
    }
    if (!seek(0))
        return {};
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = read(chunk.data(), chunk.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), n));
    }
    return seek(0) ? hash.result().toHex() : QByteArray();
}
