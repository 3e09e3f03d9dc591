#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <cstddef>

// Turns a camera frame in one of the pixel formats we read (RGB24, BGR24, YUYV, MJPEG) into an
// image in the screen's format (QImage::Format_RGB32), so that showing it is a copy. A frame
// that is shorter than its size asks for, or that does not decode to that size, gives no image
// so that it can be dropped.
namespace FrameConverter {
// Pixel formats in the order we prefer them when a device offers several.
QList<quint32> supportedFormats();
bool isSupported(quint32 pixelFormat);
bool isCompressed(quint32 pixelFormat);
// The smallest byte count of a whole uncompressed frame (0 for compressed formats).
size_t minimumBytes(quint32 pixelFormat, QSize size, int bytesPerLine);
// Converts into `into`, reusing its pixels when it already has the size and format and shares
// them with no other image. Returns false and leaves `into` as it was for a short or damaged frame.
bool convert(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size, int bytesPerLine,
             QImage& into);
// The same into a new image; a null image for a short or damaged frame.
QImage toImage(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size, int bytesPerLine);
} // namespace FrameConverter
