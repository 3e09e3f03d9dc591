/*
 * Saves the device's current frame. The frame is first written to a scratch bitmap, whose scope
 * guard deletes it on every exit, including a throw. The bitmap is then renamed or copied to the
 * chosen name, encoded as JPEG, or refused. SaveAs writes the frame before asking for a name.
 * SaveNextPhoto picks the numbered name first and then writes the frame.
 */
#include "imaging/Snapshot.h"

#include "imaging/CaptureDevice.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Removes temp.bmp however the command ends.
class TempBitmap
{
public:
    TempBitmap(CaptureDevice& device, const QString& path) : m_path(path)
    {
        // A failed save shows later, when the bitmap is read.
        device.saveFrame(path);
    }
    // After a successful rename nothing is left at m_path, so this removal finds no file.
    ~TempBitmap() { QFile::remove(m_path); }
    TempBitmap(const TempBitmap&) = delete;
    TempBitmap& operator=(const TempBitmap&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

bool hasExtension(const QString& name, QStringView ext)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the text from the last dot is compared: "a.JPG" matches ".jpg", "a.jpg.txt" does not,
    // and a name with no dot gives false.
    return dot >= 0 && QStringView(name).mid(dot).compare(ext, Qt::CaseInsensitive) == 0;
}

// temp.bmp to name, replacing it; a copy when they lie on different file systems.
void moveBitmap(const QString& from, const QString& to)
{
    QFile source(from);
    // Checking first reports a failed saveFrame as a missing bitmap, instead of as a rename error
    // on the destination.
    if (!source.exists())
        throw PixError(ErrorKey::ReadImage, {from, ErrorArg::system(ENOENT)});
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    // EXDEV means the two paths lie on different file systems; any other rename error is final.
    if (errno != EXDEV)
        throw PixError(ErrorKey::WriteFile, {to, ErrorArg::system(errno)});
    if (!source.open(QIODevice::ReadOnly))
        throw PixError(ErrorKey::ReadImage, {from, ErrorArg::of(source)});
    // The fallback reads the whole bitmap into memory. The source stays in place for TempBitmap to
    // remove.
    AtomicFile::replace(to, source.readAll());
}
} // namespace

QString Snapshot::tempBitmapPath(const QString& pathCapture)
{
    return pathCapture + QStringLiteral("temp.bmp");
}

QString Snapshot::NextPhotoName(const QString& pathAutoSave, int& photoNumber)
{
    // Values below 1 start at 1. For example, with photoNumber 3 and Photo 3 and Photo 4 present,
    // the result is Photo 5 and photoNumber becomes 5.
    int n = qMax(1, photoNumber);
    auto name = [&pathAutoSave](int i) { return pathAutoSave + QStringLiteral("Photo %1.jpg").arg(i); };
    while (QFile::exists(name(n)))
        ++n;
    photoNumber = n;
    return name(n);
}

Snapshot::Result Snapshot::SaveAs(CaptureDevice& device, const QString& pathCapture, int quality,
                                  const std::function<QString()>& chooseName,
                                  const std::function<void(const QString&)>& record)
{
    const TempBitmap temp(device, tempBitmapPath(pathCapture));
    // A missing chooseName counts as a cancel; temp is still removed on return.
    const QString name = chooseName ? chooseName() : QString();
    if (name.isEmpty())
        return Result::Cancelled;
    if (hasExtension(name, u".bmp")) {
        moveBitmap(temp.path(), name);
        return Result::Saved;
    }
    if (hasExtension(name, u".jpg")) {
        SaveBitmapAsJpeg(temp.path(), name, quality);
        return Result::Saved;
    }
    if (record)
        record(MsgFmt(QStringLiteral("ErreurSauve"), {name}));
    return Result::Refused;
}

QString Snapshot::SaveNextPhoto(CaptureDevice& device, const QString& pathCapture,
                                const QString& pathAutoSave, int quality, int& photoNumber)
{
    // The name is picked, and photoNumber updated, before the frame is written. If the save fails,
    // the next call finds no such file and retries the same number.
    const QString name = NextPhotoName(pathAutoSave, photoNumber);
    const TempBitmap temp(device, tempBitmapPath(pathCapture));
    SaveBitmapAsJpeg(temp.path(), name, quality);
    return name;
}
