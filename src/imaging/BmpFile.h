#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// 24-bit bottom-up device-independent bitmaps, as the capture files are written.
namespace BmpFile {
QByteArray encode(const QImage& image);
// Written whole through a temporary file; false on failure.
bool save(const QImage& image, const QString& path);
} // namespace BmpFile
