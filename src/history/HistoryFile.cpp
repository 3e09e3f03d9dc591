#include "history/HistoryFile.h"

#include "platform/PixError.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Writes all of bytes at offset; false with errno set when the file takes less.
bool writeAt(int fd, const char* data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size_t(size), offset);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= done;
        offset += done;
    }
    return true;
}
} // namespace

HistoryFile::~HistoryFile()
{
    close();
}

void HistoryFile::setPath(const QString& path)
{
    if (path == m_path)
        return;
    close();
    m_path = path;
    m_native = QFile::encodeName(path);
    // Hidden beside the file: ".pixamoor.log.tmp".
    const qsizetype slash = m_native.lastIndexOf('/');
    m_spareName = m_native.left(slash + 1) + '.' + m_native.mid(slash + 1) + ".tmp";
}

void HistoryFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_spare >= 0)
        ::close(m_spare);
    m_fd = -1;
    m_spare = -1;
}

void HistoryFile::fail(int error) const
{
    throw PixError(ErrorKey::WriteFile, {m_path, ErrorArg::system(error)});
}

bool HistoryFile::canAppend()
{
    if (m_fd < 0) {
        // A file from an earlier run: its owner knows whether it holds the lines exactly.
        m_fd = ::open(m_native.constData(), O_WRONLY | O_CLOEXEC);
        struct stat opened;
        if (m_fd < 0 || ::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_device = opened.st_dev;
        m_inode = opened.st_ino;
        m_end = opened.st_size;
    }
    // Removed or replaced behind our back: only a rewrite makes it right again.
    struct stat named;
    return ::stat(m_native.constData(), &named) == 0 && named.st_dev == m_device && named.st_ino == m_inode &&
           named.st_size == m_end;
}

void HistoryFile::append(const QByteArray& bytes)
{
    if (m_fd < 0)
        fail(EBADF);
    if (!writeAt(m_fd, bytes.constData(), bytes.size(), m_end)) {
        const int error = errno;
        // Whatever got in is unknown now: the next write must be a rewrite.
        ::close(m_fd);
        m_fd = -1;
        fail(error);
    }
    m_end += off_t(bytes.size());
}

void HistoryFile::rewrite(const QByteArray& bytes)
{
    struct stat named;
    if (::stat(m_native.constData(), &named) == 0) {
        // Never swap a folder into place, nor replace a read-only file behind the user's back.
        if (!S_ISREG(named.st_mode))
            fail(S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
        if (::access(m_native.constData(), W_OK) != 0)
            fail(errno);
    }
    if (m_spare < 0) {
        m_spare = ::open(m_spareName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_spare < 0)
            fail(errno);
    }
    struct stat written;
    if (!writeAt(m_spare, bytes.constData(), bytes.size(), 0) ||
        ::ftruncate(m_spare, off_t(bytes.size())) != 0 || ::fstat(m_spare, &written) != 0) {
        // A spare left half written would only take room on a full disk: the next rewrite makes it
        // again.
        const int error = errno;
        ::close(m_spare);
        m_spare = -1;
        ::unlink(m_spareName.constData());
        fail(error);
    }
    if (::renameat2(AT_FDCWD, m_spareName.constData(), AT_FDCWD, m_native.constData(), RENAME_EXCHANGE) !=
        0) {
        // No file yet, or a file system that cannot swap: a plain rename does it.
        if ((errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) ||
            ::rename(m_spareName.constData(), m_native.constData()) != 0)
            fail(errno);
    }
    // The spare is the file now; the name of the spare holds the previous version, opened when
    // the next rewrite needs it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = std::exchange(m_spare, -1);
    m_device = written.st_dev;
    m_inode = written.st_ino;
    m_end = off_t(bytes.size());
}
