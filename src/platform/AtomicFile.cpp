#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(const QString& path, int error)
{
    throw PixError(ErrorKey::WriteFile, {path, ErrorArg::system(error)});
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
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Every write, the sync and the close are checked before the rename: a full disk or a file size
// limit leaves the old file whole and the temporary file removed.
void replaceWhole(const QString& path, const QByteArray& bytes, bool sync)
{
    QByteArray target = QFile::encodeName(path);
    struct stat st
    {
    };
    bool exists = ::lstat(target.constData(), &st) == 0;
    // A link is followed: the file it names is the one rewritten, the link stays.
    if (exists && S_ISLNK(st.st_mode)) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty()) {
            target = QFile::encodeName(resolved);
            exists = ::lstat(target.constData(), &st) == 0;
        }
    }
    // rename() would replace a read-only file without asking: refuse it as an in-place write would.
    if (exists && S_ISREG(st.st_mode) && ::access(target.constData(), W_OK) != 0)
        fail(path, errno);

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray stem = target.left(slash + 1) + '.' + target.mid(slash + 1);
    static std::atomic<unsigned> counter{0};
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = stem + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(counter++) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            fail(path, errno);
    }
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    // The new file keeps the old one's permissions (a settings file made private stays private).
    if (ok && exists && S_ISREG(st.st_mode))
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && sync)
        ok = ::fsync(fd) == 0;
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
        fail(path, error);
    }
}
} // namespace

void AtomicFile::write(const QString& path, const QByteArray& bytes)
{
    replaceWhole(path, bytes, true);
}

void AtomicFile::replace(const QString& path, const QByteArray& bytes)
{
    replaceWhole(path, bytes, false);
}
