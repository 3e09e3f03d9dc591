#include "imaging/BmpFile.h"

#include <QFile>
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

// A row of 32-bit pixels (B, G, R, X in memory) into B, G, R.
void rowFrom32(const uchar* src, uchar* dst, int w)
{
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// A row of R, G, B into B, G, R.
void rowFrom24(const uchar* src, uchar* dst, int w)
{
    for (int x = 0; x < w; ++x, src += 3, dst += 3) {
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
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}
