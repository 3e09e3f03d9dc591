#include "net/WebPicture.h"

#include "net/HttpText.h"
#include "platform/ProgramFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The type of the last path asked for, per thread: the same file is served again and again.
QByteArray typeOf(const QString& path)
{
    thread_local QString lastPath;
    thread_local QByteArray lastType;
    if (path != lastPath || lastType.isEmpty()) {
        lastType = HttpText::contentType(path);
        lastPath = path;
    }
    return lastType;
}

qint64 modifiedNs(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

QByteArray quotedTag(quint64 first, quint64 second, qint64 size)
{
    return '"' + QByteArray::number(first, 16) + '.' + QByteArray::number(second, 16) + '-' +
           QByteArray::number(size, 16) + '"';
}

// The tag of the cycle's newest picture, made once per picture per thread.
QByteArray memoryTag(const PublishSnapshot& snapshot)
{
    thread_local quint64 sequence = 0;
    thread_local qint64 time = -1;
    thread_local QByteArray tag;
    if (snapshot.pictureSequence != sequence || snapshot.pictureTime != time) {
        sequence = snapshot.pictureSequence;
        time = snapshot.pictureTime;
        tag = quotedTag(quint64(time), sequence, snapshot.picture.size());
    }
    return tag;
}

// The newest capture file's name, made again only when the folder or the slot changes.
QString captureJpeg(const PublishSnapshot& snapshot)
{
    thread_local QString folder;
    thread_local int slot = -1;
    thread_local QString path;
    if (snapshot.captureSlot != slot || snapshot.pathCapture != folder || path.isEmpty()) {
        folder = snapshot.pathCapture;
        slot = snapshot.captureSlot;
        path = snapshot.captureFile(QStringLiteral(".jpg"));
    }
    return path;
}
} // namespace

WebPicture::Choice WebPicture::choose(const PublishSnapshot& snapshot)
{
    Choice choice;
    const bool offline = snapshot.useEnd && !snapshot.live;
    choice.path = offline ? ProgramFolder::resolve(snapshot.endImage) : captureJpeg(snapshot);
    choice.type = typeOf(choice.path);
    if (!offline && !snapshot.picture.isNull() && snapshot.pictureFile == choice.path) {
        choice.bytes = snapshot.picture;
        choice.tag = memoryTag(snapshot);
        choice.modified = snapshot.pictureTime;
        return choice;
    }
    choice.error = readFile(choice.path, offline ? m_offline : m_capture, choice);
    return choice;
}

int WebPicture::readFile(const QString& path, Kept& kept, Choice& choice)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    if (info.st_size > kLargest)
        return EFBIG;
    {
        std::lock_guard lock(m_mutex);
        if (kept.path == path && kept.device == info.st_dev && kept.inode == info.st_ino &&
            kept.size == info.st_size && kept.modified == modifiedNs(info)) {
            choice.bytes = kept.bytes;
            choice.tag = kept.tag;
            choice.modified = kept.modified / 1000000;
            return 0;
        }
    }

    const int file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return errno;
    // What was opened may not be what was looked at: check it again.
    struct stat opened;
    int error = ::fstat(file, &opened) != 0 ? errno : 0;
    if (!error && !S_ISREG(opened.st_mode))
        error = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
    if (!error && opened.st_size > kLargest)
        error = EFBIG;
    if (error) {
        ::close(file);
        return error;
    }
    QByteArray read(qsizetype(opened.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < read.size()) {
        const ssize_t got = ::read(file, read.data() + done, std::size_t(read.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break; // shorter than it was: what is there is the file now
        done += got;
    }
    ::close(file);
    if (error)
        return error;
    read.truncate(done);
    choice.bytes = read;
    // The file's time, its inode and its size: a file replaced by rename gets a new tag even
    // within the file system's time resolution.
    choice.tag = quotedTag(quint64(modifiedNs(opened)), quint64(opened.st_ino), done);
    choice.modified = modifiedNs(opened) / 1000000;

    // Kept only when it did not change while it was read.
    if (done == opened.st_size) {
        std::lock_guard lock(m_mutex);
        kept = Kept{path, opened.st_dev, opened.st_ino, opened.st_size, modifiedNs(opened), read, choice.tag};
    }
    return 0;
}
