/*
 * Provides the system's V4l2Functions table. Each call forwards to libv4l2 or poll(), plus a
 * lookup of the by-id link that names a node.
 */
#include "imaging/V4l2Functions.h"

#include <QDir>
#include <QFileInfo>
#include <libv4l2.h>
#include <poll.h>

const V4l2Functions& V4l2Functions::system()
{
    static const V4l2Functions table{
        [](const char* path, int flags) { return v4l2_open(path, flags); },
        [](int fd) { return v4l2_close(fd); },
        [](int fd, unsigned long request, void* arg) { return v4l2_ioctl(fd, request, arg); },
        [](void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
            return v4l2_mmap(start, length, prot, flags, fd, offset);
        },
        [](void* start, size_t length) { return v4l2_munmap(start, length); },
        [](int fd, void* buffer, size_t length) { return v4l2_read(fd, buffer, length); },
        [](int fd, int timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, timeoutMs);
            // The revents bits on readiness, so run() can test POLLERR and POLLHUP; 0 on timeout
            // and -1 on failure, with errno set by poll.
            return n < 0 ? -1 : (n == 0 ? 0 : int(p.revents));
        },
        [](const QString& path) {
            // Resolved paths are compared. A path that does not resolve, or a node with no link in
            // /dev/v4l/by-id, gives an empty name.
            const QString node = QFileInfo(path).canonicalFilePath();
            if (node.isEmpty())
                return QString();
            const QFileInfoList links =
                QDir(QStringLiteral("/dev/v4l/by-id")).entryInfoList(QDir::System | QDir::Files, QDir::Name);
            for (const QFileInfo& link : links) {
                if (link.isSymLink() && link.canonicalFilePath() == node)
                    return link.fileName();
            }
            return QString();
        },
    };
    return table;
}
