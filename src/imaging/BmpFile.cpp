#include "imaging/BmpFile.h"

#include "platform/AtomicFile.h"

#include <QtEndian>

namespace {
void put16(QByteArray& b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}
} // namespace

QByteArray BmpFile::encode(const QImage& source)
{
    // The screen's format and RGB24 are read as they are; anything else is converted first.
    const bool rgb32 = source.format() == QImage::Format_RGB32;
    const QImage img = rgb32 ? source : source.convertToFormat(QImage::Format_RGB888);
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
    for (int y = 0; y < h; ++y) {
        const uchar* src = img.constScanLine(y);
        auto* dst = reinterpret_cast<uchar*>(b.data()) + headerSize + (h - 1 - y) * stride;
        if (rgb32) {
            const auto* px = reinterpret_cast<const QRgb*>(src);
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = uchar(qBlue(px[x]));
                dst[3 * x + 1] = uchar(qGreen(px[x]));
                dst[3 * x + 2] = uchar(qRed(px[x]));
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return b;
}

bool BmpFile::save(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    try {
        AtomicFile::write(path, encode(image));
        return true;
    } catch (const PixError&) {
        return false;
    }
}
