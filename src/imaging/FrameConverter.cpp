#include "imaging/FrameConverter.h"

#include <linux/videodev2.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <libyuv/convert_argb.h>

// Format_RGB32 is the bytes B, G, R, 0xFF on this byte order: libyuv's ARGB and libjpeg's BGRX.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are converted for little-endian RGB32");

namespace {

int bytesPerPixel(quint32 pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return 3;
    case V4L2_PIX_FMT_YUYV:
        return 2;
    default:
        return 0;
    }
}

// Bytes of one row's pixels; YUYV pairs two pixels in four bytes.
size_t rowBytes(quint32 pixelFormat, int width)
{
    if (pixelFormat == V4L2_PIX_FMT_YUYV)
        return size_t((width + 1) / 2) * 4;
    return size_t(width) * size_t(bytesPerPixel(pixelFormat));
}

struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Decodes into img, which must already have the expected size. Kept free of C++ objects with
// destructors because of the longjmp on errors.
bool decodeJpeg(const uchar* data, size_t bytes, QImage* img)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    bool ok = int(info.output_width) == img->width() && int(info.output_height) == img->height() &&
              info.output_components == 4;
    while (ok && info.output_scanline < info.output_height) {
        JSAMPROW row = img->scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (ok)
        jpeg_finish_decompress(&info);
    // A truncated or damaged frame only raises warnings and is filled with grey: drop it too.
    ok = ok && err.mgr.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return ok;
}

} // namespace

QList<quint32> FrameConverter::supportedFormats()
{
    return {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG};
}

bool FrameConverter::isSupported(quint32 pixelFormat)
{
    return supportedFormats().contains(pixelFormat);
}

bool FrameConverter::isCompressed(quint32 pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

size_t FrameConverter::minimumBytes(quint32 pixelFormat, QSize size, int bytesPerLine)
{
    if (bytesPerPixel(pixelFormat) == 0 || size.isEmpty())
        return 0;
    const size_t row = rowBytes(pixelFormat, size.width());
    const size_t stride = std::max(row, size_t(std::max(bytesPerLine, 0)));
    return stride * size_t(size.height() - 1) + row;
}

bool FrameConverter::convert(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size,
                             int bytesPerLine, QImage& into)
{
    if (!data || size.isEmpty() || !isSupported(pixelFormat))
        return false;
    if (isCompressed(pixelFormat)) {
        // A damaged frame is only found while decoding: decode beside the last good one.
        QImage img(size, QImage::Format_RGB32);
        if (img.isNull() || bytes == 0 || !decodeJpeg(data, bytes, &img))
            return false;
        into = std::move(img);
        return true;
    }
    const int stride = std::max(bytesPerLine, int(rowBytes(pixelFormat, size.width())));
    if (bytes < minimumBytes(pixelFormat, size, stride))
        return false;
    if (into.size() != size || into.format() != QImage::Format_RGB32 || !into.isDetached())
        into = QImage(size, QImage::Format_RGB32);
    if (into.isNull())
        return false;
    uchar* dst = into.bits();
    const int dstStride = int(into.bytesPerLine());
    const int w = size.width();
    const int h = size.height();
    int result = -1;
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: // BT.601, limited range, as webcams deliver it
        result = libyuv::YUY2ToARGB(data, stride, dst, dstStride, w, h);
        break;
    case V4L2_PIX_FMT_RGB24: // bytes R, G, B: libyuv's RAW
        result = libyuv::RAWToARGB(data, stride, dst, dstStride, w, h);
        break;
    case V4L2_PIX_FMT_BGR24: // bytes B, G, R: libyuv's RGB24
        result = libyuv::RGB24ToARGB(data, stride, dst, dstStride, w, h);
        break;
    default:
        break;
    }
    return result == 0;
}

QImage FrameConverter::toImage(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size,
                               int bytesPerLine)
{
    QImage img;
    if (!convert(pixelFormat, data, bytes, size, bytesPerLine, img))
        return {};
    return img;
}
