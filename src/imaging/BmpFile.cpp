#include "imaging/BmpFile.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <libyuv/convert_from_argb.h>
#include <vector>

// Format_RGB32 is the bytes B, G, R, 0xFF on this byte order: libyuv's ARGB.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "bitmaps are written from little-endian RGB32");

namespace {
constexpr int kHeaderSize = 14 + 40;

void put16(char* b, int at, quint16 v)
{
    qToLittleEndian(v, b + at);
}
void put32(char* b, int at, quint32 v)
{
    qToLittleEndian(v, b + at);
}
} // namespace

bool BmpFile::write(const QImage& source, QIODevice& device)
{
    if (source.isNull())
        return false;
    // The screen's format is read as it is; anything else is converted first.
    const QImage img =
        source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    const int w = img.width();
    const int h = img.height();
    const int stride = (w * 3 + 3) & ~3;
    char header[kHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, quint32(kHeaderSize + qint64(stride) * h));
    put32(header, 10, kHeaderSize);
    put32(header, 14, 40);
    put32(header, 18, quint32(w));
    put32(header, 22, quint32(h));
    put16(header, 26, 1);
    put16(header, 28, 24);
    put32(header, 34, quint32(qint64(stride) * h));
    put32(header, 38, 2835); // 72 dpi
    put32(header, 42, 2835);
    if (device.write(header, kHeaderSize) != kHeaderSize)
        return false;
    // Rows bottom up, a few at a time through one small buffer; the padding stays zero.
    constexpr int kRowsPerWrite = 16;
    std::vector<uchar> rows(size_t(stride) * kRowsPerWrite, 0);
    for (int y = h - 1; y >= 0;) {
        int n = 0;
        for (; n < kRowsPerWrite && y >= 0; ++n, --y)
            libyuv::ARGBToRGB24(img.constScanLine(y), int(img.bytesPerLine()),
                                rows.data() + size_t(n) * stride, stride, w, 1);
        const qint64 bytes = qint64(n) * stride;
        if (device.write(reinterpret_cast<const char*>(rows.data()), bytes) != bytes)
            return false;
    }
    return true;
}

QByteArray BmpFile::encode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(image, buffer))
        return {};
    return bytes;
}

bool BmpFile::save(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    // Written over the old file in place, then cut to size: emptying it first would make ext4
    // write the new data out at once, several times the cost of the whole write.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return write(image, file) && file.flush() && file.resize(file.pos());
}
