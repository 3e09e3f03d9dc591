#include "imaging/JpegCodec.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onWarning(j_common_ptr, int) {}
} // namespace

QByteArray JpegCodec::encode(const QImage& source, int quality)
{
    if (source.isNull())
        throw PixError(QStringLiteral("Image vide"));
    // The screen's format and RGB24 are read as they are; anything else is converted first.
    const bool bgrx = source.format() == QImage::Format_RGB32 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const QImage img = bgrx ? source : source.convertToFormat(QImage::Format_RGB888);

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw PixError(QString::fromLocal8Bit(err.message));
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = bgrx ? 4 : 3;
    cinfo.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QImage JpegCodec::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        throw PixError(QStringLiteral("Fichier JPEG vide"));
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onWarning;
    QImage img;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw PixError(QStringLiteral("Image JPEG invalide : %1").arg(QString::fromLocal8Bit(err.message)));
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Straight into the screen's format: showing the picture is then a copy.
    cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(&cinfo);
    img = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (img.isNull())
        longjmp(err.jump, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = img.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return img;
}

QImage JpegCodec::decodeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw PixError(QStringLiteral("Impossible d'ouvrir le fichier %1 : %2").arg(path, f.errorString()));
    return decode(f.readAll());
}

void SaveJpeg(const QImage& image, QIODevice& device, int quality)
{
    const QByteArray bytes = JpegCodec::encode(image, quality);
    if (device.write(bytes) != bytes.size())
        throw PixError(QStringLiteral("Erreur d'écriture : %1").arg(device.errorString()));
}

void SaveJpeg(const QImage& image, const QString& path, int quality)
{
    const QByteArray bytes = JpegCodec::encode(image, quality);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PixError(QStringLiteral("Impossible de créer le fichier %1 : %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw PixError(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, f.errorString()));
}
