/*
 * Encodes and decodes JPEG in memory with libjpeg, choosing the pixel layout that matches the
 * QImage format so that scan lines pass straight between the two. A libjpeg error longjmps back to
 * the setjmp in encodeInto or decodeInto, which copy the formatted message out; encode and decode
 * then throw it as a PixError. The file helpers build on these two: writeFile replaces the target
 * through AtomicFile, and the SaveJpeg and SaveBitmapAsJpeg variants encode before they write.
 */
#include "imaging/JpegCodec.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Filled by format_message just before the jump, so the message survives the decompressor's
    // destruction.
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // libjpeg expects error_exit never to return; the jump lands in the setjmp branch of the
    // function that started the work.
    std::longjmp(err->jump, 1);
}

// Warnings are dropped rather than printed.
void onWarning(j_common_ptr, int) {}

// The libjpeg layout of a 32-bit QImage pixel (0xAARRGGBB in native byte order).
constexpr J_COLOR_SPACE k32BitNoAlpha = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
constexpr J_COLOR_SPACE k32BitAlpha = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// The pixel layout libjpeg reads or writes for a QImage format, or JCS_UNKNOWN when the picture
// must be converted.
J_COLOR_SPACE layoutOf(QImage::Format format, int& components)
{
    switch (format) {
    case QImage::Format_RGB32:
        components = 4;
        return k32BitNoAlpha;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        components = 4;
        return k32BitAlpha;
    case QImage::Format_RGB888:
        components = 3;
        return JCS_RGB;
    // Any other format leaves components as it was; the caller must convert the picture first.
    default:
        return JCS_UNKNOWN;
    }
}
} // namespace

namespace {
// Encodes img, whose pixels libjpeg reads as layout, into out; the jump back on an error lands
// in a frame that changes nothing after it. False with message set on failure.
bool encodeInto(const QImage& img, J_COLOR_SPACE layout, int components, int quality, QByteArray& out,
                char* message)
{
    // The row table is built before setjmp, so its destructor still runs normally when an error
    // jumps back.
    std::vector<JSAMPROW> rows(size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        rows[size_t(y)] = const_cast<JSAMPROW>(img.constScanLine(y));
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    // jpeg_mem_dest allocates and grows this buffer; it is released with free both on success and
    // in the error branch, where it may still be null.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = components;
    cinfo.in_color_space = layout;
    // The defaults make three YCbCr components whatever the input layout.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the libjpeg buffer is freed.
    out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return true;
}
} // namespace

QByteArray JpegCodec::encode(const QImage& source, int quality)
{
    if (source.isNull())
        throw PixError(ErrorKey::EmptyImage);
    int components = 0;
    J_COLOR_SPACE layout = layoutOf(source.format(), components);
    QImage converted;
    // A format with no direct layout, such as an indexed or 16-bit picture, is converted to RGB32,
    // which maps to the 4-byte no-alpha layout.
    if (layout == JCS_UNKNOWN) {
        converted = source.convertToFormat(QImage::Format_RGB32);
        layout = layoutOf(converted.format(), components);
    }
    QByteArray out;
    char message[JMSG_LENGTH_MAX] = {};
    // Quality is clamped: 0 becomes 1 and 150 becomes 100.
    if (!encodeInto(converted.isNull() ? source : converted, layout, components, qBound(1, quality, 100), out,
                    message))
        throw PixError(ErrorKey::Text, {QString::fromLocal8Bit(message)});
    return out;
}

namespace {
// Decodes into out; the picture lives in the caller's frame so that the jump back on an error
// never finds it half updated. False with message set on failure.
bool decodeInto(const QByteArray& bytes, QImage::Format format, QImage& out, char* message)
{
    int components = 0;
    const J_COLOR_SPACE layout = layoutOf(format, components);
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onWarning;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = layout;
    jpeg_start_decompress(&cinfo);
    // The output size is known only after jpeg_start_decompress, so the picture is made here.
    out = QImage(int(cinfo.output_width), int(cinfo.output_height), format);
    // A failed allocation gives a null image; it takes the same jump as a libjpeg error, with its
    // own message.
    if (out.isNull()) {
        std::snprintf(err.message, sizeof err.message, "image too large");
        std::longjmp(err.jump, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
} // namespace

QImage JpegCodec::decode(const QByteArray& bytes, QImage::Format format)
{
    if (bytes.isEmpty())
        throw PixError(ErrorKey::EmptyJpeg);
    int components = 0;
    // A requested format libjpeg cannot write directly is decoded as RGB32 and converted
    // afterwards.
    const QImage::Format direct = layoutOf(format, components) == JCS_UNKNOWN ? QImage::Format_RGB32 : format;
    QImage img;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeInto(bytes, direct, img, message))
        throw PixError(ErrorKey::BadJpeg, {QString::fromLocal8Bit(message)});
    if (direct != format)
        img.convertTo(format);
    return img;
}

QImage JpegCodec::decodeFile(const QString& path, QImage::Format format)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw PixError(ErrorKey::OpenFile, {path, ErrorArg::of(f)});
    return decode(f.readAll(), format);
}

void JpegCodec::writeFile(const QString& path, const QByteArray& bytes)
{
    AtomicFile::replace(path, bytes);
}

void SaveJpeg(const QImage& image, QIODevice& device, int quality)
{
    const QByteArray bytes = JpegCodec::encode(image, quality);
    // A short write throws rather than leave a partial JPEG unreported.
    if (device.write(bytes) != bytes.size())
        throw PixError(ErrorKey::Write, {ErrorArg::of(device)});
}

void SaveJpeg(const QImage& image, const QString& path, int quality)
{
    JpegCodec::writeFile(path, JpegCodec::encode(image, quality));
}

void SaveBitmapAsJpeg(const QString& bitmapPath, const QString& path, int quality)
{
    QImageReader reader(bitmapPath);
    const QImage image = reader.read();
    // A file that cannot be read throws with the path and the reader's reason, before anything is
    // encoded.
    if (image.isNull())
        throw PixError(ErrorKey::ReadImage, {bitmapPath, reader.errorString()});
    SaveJpeg(image, path, quality);
}
