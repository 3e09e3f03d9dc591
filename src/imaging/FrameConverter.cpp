#include "imaging/FrameConverter.h"

#include <linux/videodev2.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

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

uchar clamp255(int v)
{
    return uchar(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ITU-R BT.601, limited range, as webcams deliver it; fixed point with 8 fraction bits.
void yuvToRgb(int y, int u, int v, uchar* out)
{
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    out[0] = clamp255((c + 409 * e) >> 8);
    out[1] = clamp255((c - 100 * d - 208 * e) >> 8);
    out[2] = clamp255((c + 516 * d) >> 8);
}

QImage fromYuyv(const uchar* data, QSize size, int bytesPerLine)
{
    QImage img(size, QImage::Format_RGB888);
    for (int row = 0; row < size.height(); ++row) {
        const uchar* src = data + size_t(row) * size_t(bytesPerLine);
        uchar* dst = img.scanLine(row);
        for (int x = 0; x + 1 < size.width(); x += 2) {
            const int u = src[1];
            const int v = src[3];
            yuvToRgb(src[0], u, v, dst);
            yuvToRgb(src[2], u, v, dst + 3);
            src += 4;
            dst += 6;
        }
        if (size.width() % 2)
            yuvToRgb(src[0], src[1], src[3], dst);
    }
    return img;
}

QImage fromPacked(const uchar* data, QSize size, int bytesPerLine, bool bgr)
{
    QImage img(size, QImage::Format_RGB888);
    for (int row = 0; row < size.height(); ++row) {
        const uchar* src = data + size_t(row) * size_t(bytesPerLine);
        uchar* dst = img.scanLine(row);
        if (!bgr) {
            std::copy(src, src + size_t(size.width()) * 3, dst);
            continue;
        }
        for (int x = 0; x < size.width(); ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return img;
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
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    bool ok = int(info.output_width) == img->width() && int(info.output_height) == img->height() &&
              info.output_components == 3;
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

QImage FrameConverter::toRgb(quint32 pixelFormat, const uchar* data, size_t bytes, QSize size,
                             int bytesPerLine)
{
    if (!data || size.isEmpty() || !isSupported(pixelFormat))
        return {};
    if (isCompressed(pixelFormat)) {
        QImage img(size, QImage::Format_RGB888);
        if (bytes == 0 || !decodeJpeg(data, bytes, &img))
            return {};
        return img;
    }
    const int stride = std::max(bytesPerLine, int(rowBytes(pixelFormat, size.width())));
    if (bytes < minimumBytes(pixelFormat, size, stride))
        return {};
    if (pixelFormat == V4L2_PIX_FMT_YUYV)
        return fromYuyv(data, size, stride);
    return fromPacked(data, size, stride, pixelFormat == V4L2_PIX_FMT_BGR24);
}
