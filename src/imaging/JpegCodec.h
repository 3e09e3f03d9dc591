#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// Baseline JPEG through libjpeg: three components, the library's defaults, then the quality with
// baseline forced.
namespace JpegCodec {
// Quality is taken from 1 to 100 (0 is written as 1). 32-bit and 24-bit RGB pictures are read as
// they are, other formats are converted first. Throws PixError when the picture cannot be encoded.
QByteArray encode(const QImage& image, int quality);
// Decodes straight into format: Format_RGB32 (what the screen paints without a conversion),
// Format_ARGB32_Premultiplied, Format_ARGB32 or Format_RGB888; other formats are converted after.
// Throws PixError with a readable text on a corrupt or non-JPEG input.
QImage decode(const QByteArray& bytes, QImage::Format format = QImage::Format_RGB32);
QImage decodeFile(const QString& path, QImage::Format format = QImage::Format_RGB32);
// Writes encoded bytes over path through a temporary name in the same folder, without a sync,
// so a reader (the web server, the upload) sees the old picture or the new one, never part of
// one. Throws PixError naming the file.
void writeFile(const QString& path, const QByteArray& bytes);
} // namespace JpegCodec

// Encodes in memory, then replaces the file at path (see JpegCodec::writeFile). Throws PixError.
void SaveJpeg(const QImage& image, const QString& path, int quality);
// The same to an open device (a seam for write failures).
void SaveJpeg(const QImage& image, QIODevice& device, int quality);
// Reads the bitmap file (a snapshot's frame) and saves it as a JPEG. Throws PixError when the
// bitmap cannot be read or the JPEG cannot be written.
void SaveBitmapAsJpeg(const QString& bitmapPath, const QString& path, int quality);
