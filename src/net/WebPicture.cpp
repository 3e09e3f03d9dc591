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
} // namespace

WebPicture::Choice WebPicture::choose(const PublishSnapshot& snapshot)
{
    Choice choice;
    const bool offline = snapshot.useEnd && !snapshot.live;
    choice.path = offline ? ProgramFolder::resolve(snapshot.endImage)
                          : snapshot.captureFile(QStringLiteral(".jpg"));
    choice.type = typeOf(choice.path);
    if (!offline && !snapshot.picture.isNull() && snapshot.pictureFile == choice.path) {
        choice.bytes = snapshot.picture;
        return choice;
    }
    choice.error = readFile(choice.path, offline ? m_offline : m_capture, choice.bytes);
    return choice;
}

int WebPicture::readFile(const QString& path, Kept& kept, QByteArray& bytes)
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
            bytes = kept.bytes;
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
    bytes = read;

    // Kept only when it did not change while it was read.
    if (done == opened.st_size) {
        std::lock_guard lock(m_mutex);
        kept = Kept{path, opened.st_dev, opened.st_ino, opened.st_size, modifiedNs(opened), read};
    }
    return 0;
}
