#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// 24-bit bottom-up device-independent bitmaps, as the capture files are written.
namespace BmpFile {
QByteArray encode(const QImage& image);
// Writes the bitmap row by row; false when the device refuses a write.
bool write(const QImage& image, QIODevice& device);
// A scratch file: written in place, without a temporary file or a sync; false on failure.
bool save(const QImage& image, const QString& path);
} // namespace BmpFile
