#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw PixError(QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, why));
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

void AtomicFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // A read-only target must fail, not be replaced behind the user's back.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail(path, file.errorString());
}

void AtomicFile::replace(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat st
    {
    };
    const bool exists = ::lstat(target.constData(), &st) == 0;
    // rename() would replace a read-only file without asking: refuse it as an in-place write would.
    if (exists && S_ISREG(st.st_mode) && ::access(target.constData(), W_OK) != 0)
        fail(path, systemError(errno));

    const QFileInfo info(path);
    const QByteArray stem = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName());
    static std::atomic<unsigned> counter{0};
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = stem + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(counter++) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            fail(path, systemError(errno));
    }
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && exists && S_ISREG(st.st_mode)) {
        // Swapping the two names, then removing the old file, replaces it as atomically as a
        // rename; a rename over an existing file makes ext4 start writing the new one out at once,
        // which costs more than the whole picture's encoding on a busy disk.
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            ::unlink(temp.constData());
            return;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != EOPNOTSUPP) {
            ok = false;
            error = errno;
        }
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        fail(path, systemError(error));
    }
}
