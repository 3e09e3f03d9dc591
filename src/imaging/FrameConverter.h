#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <cstddef>

// Turns a camera frame in one of the pixel formats we read (RGB24, BGR24, YUYV, MJPEG) into an
// RGB24 image. A frame that is shorter than its size asks for, or that does not decode to that
// size, gives a null image so that it can be dropped.
namespace FrameConverter {
// Pixel formats in the order we prefer them when a device offers several.
QList<quint32> supportedFormats();
bool isSupported(quint32 pixelFormat);
bool isCompressed(quint32 pixelFormat);
// The smallest byte count of a whole uncompressed frame (0 for compressed formats).
size_t minimumBytes(quint32 pixelFormat, QSize size, int bytesPerLine);
QImage toRgb(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size, int bytesPerLine);
} // namespace FrameConverter
