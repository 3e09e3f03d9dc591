#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// Baseline JPEG through libjpeg: defaults, then the quality with baseline forced.
namespace JpegCodec {
// Throws PixError when the picture cannot be encoded.
QByteArray encode(const QImage& image, int quality);
// Throws PixError with a readable text on a corrupt or non-JPEG input.
QImage decode(const QByteArray& bytes);
QImage decodeFile(const QString& path);
} // namespace JpegCodec

// Encodes in memory, then writes the file in one piece. Throws PixError.
void SaveJpeg(const QImage& image, const QString& path, int quality);
// The same to an open device (a seam for write failures).
void SaveJpeg(const QImage& image, QIODevice& device, int quality);
