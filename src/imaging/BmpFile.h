#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// 24-bit bottom-up device-independent bitmaps, as the capture files are written.
namespace BmpFile {
QByteArray encode(const QImage& image);
// A plain write: the slots' bitmaps and the snapshot's frame are scratch files that no other
// thread reads, rewritten too often for a temporary file and a sync. False on failure.
bool save(const QImage& image, const QString& path);
} // namespace BmpFile
