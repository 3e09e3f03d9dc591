#include "imaging/BmpFile.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
void put16(QByteArray& b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A row of 32-bit pixels (B, G, R, X in memory) into B, G, R. Each pixel is moved as four bytes
// whose last one the next pixel overwrites; the row's last pixel is moved alone so that nothing
// spills past the row.
void rowFrom32(const uchar* src, uchar* dst, int w)
{
    for (int x = 0; x + 1 < w; ++x, src += 4, dst += 3) {
        quint32 v;
        std::memcpy(&v, src, 4);
        std::memcpy(dst, &v, 4);
    }
    if (w > 0) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// A row of R, G, B into B, G, R, four bytes at a time in the same way where the byte order allows.
void rowFrom24(const uchar* src, uchar* dst, int w)
{
    int x = 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        for (; x + 2 < w; ++x, src += 3, dst += 3) {
            quint32 v;
            std::memcpy(&v, src, 4);       // R, G, B and the next pixel's R
            v = __builtin_bswap32(v) >> 8; // B, G, R, 0
            std::memcpy(dst, &v, 4);
        }
    }
    for (; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}
} // namespace

QByteArray BmpFile::encode(const QImage& source)
{
    const bool direct32 =
        Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
        (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32 ||
         source.format() == QImage::Format_ARGB32_Premultiplied);
    const QImage img = direct32 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int w = img.width();
    const int h = img.height();
    const int stride = (w * 3 + 3) & ~3;
    const int headerSize = 14 + 40;
    QByteArray b(headerSize + stride * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, quint32(b.size()));
    put32(b, 10, headerSize);
    put32(b, 14, 40);
    put32(b, 18, quint32(w));
    put32(b, 22, quint32(h));
    put16(b, 26, 1);
    put16(b, 28, 24);
    put32(b, 34, quint32(stride * h));
    put32(b, 38, 2835); // 72 dpi
    put32(b, 42, 2835);
    auto* pixels = reinterpret_cast<uchar*>(b.data()) + headerSize;
    for (int y = 0; y < h; ++y) {
        uchar* dst = pixels + (h - 1 - y) * stride;
        if (direct32)
            rowFrom32(img.constScanLine(y), dst, w);
        else
            rowFrom24(img.constScanLine(y), dst, w);
    }
    return b;
}

bool BmpFile::save(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    const QByteArray bytes = encode(image);
    // Written over the old file in place: emptying it first would make ext4 write the new data
    // out at once, several times the cost of the whole write on a busy disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        data += ok ? n : 0;
        left -= ok ? n : 0;
    }
    ok = ok && ::ftruncate(fd, off_t(bytes.size())) == 0;
    return ::close(fd) == 0 && ok;
}
