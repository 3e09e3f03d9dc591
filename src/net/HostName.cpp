#include "net/HostName.h"

#include "net/HostNameCache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {
// 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6 (::ffff:127.x.y.z).
bool isLoopback(const sockaddr_storage& storage)
{
    if (storage.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr) >> 24) == 127;
    const unsigned char* b = reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr.s6_addr;
    if (std::memcmp(b, &in6addr_loopback, 16) == 0)
        return true;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b, kMapped, sizeof kMapped) == 0 && b[12] == 127;
}
} // namespace

QString IpToHostName(const QString& ip)
{
    return HostNameCache::instance().lookup(ip);
}

QString ReverseLookup(const QString& ip)
{
    const QByteArray text = ip.trimmed().toLatin1();
    if (text.isEmpty())
        return {};

    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        return {};
    }

    // The loopback is this machine whatever the hosts file says: asking the name service would
    // send a query off the machine for ::1 where no hosts line names it.
    if (isLoopback(storage))
        return QStringLiteral("localhost");

    char host[NI_MAXHOST];
    // NI_NAMEREQD: no name must give no text, not the address back again.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}
