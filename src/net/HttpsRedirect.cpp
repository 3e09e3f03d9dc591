/*
 * Builds the answer that sends a plain-HTTP client to the same place over https, and finds the
 * local address a connection came in on. answer takes the name and port from the client's Host
 * field only when splitHost accepts that field. Otherwise it uses the local address and port,
 * which localAddressOf gives in a form that fits a URL.
 */
#include "net/HttpsRedirect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
bool isDigits(std::string_view text)
{
    // A port is one to five decimal digits: "8443" passes, while "" and "123456" do not.
    if (text.empty() || text.size() > 5)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A Host field that may go into a Location as it is: a name, an IPv4 address or an IPv6
// address in brackets, and an optional port. Anything else (spaces, user info, line breaks)
// is not trusted.
bool splitHost(std::string_view host, std::string_view& name, std::string_view& port)
{
    if (host.empty() || host.size() > 255)
        return false;
    std::size_t end = 0;
    if (host.front() == '[') {
        end = host.find(']');
        // At least two characters must sit between the brackets, so "[::]" passes and "[:]" does
        // not. "[::1]:8443" splits into "[::1]" and "8443".
        if (end == std::string_view::npos || end < 3)
            return false;
        for (const char c : host.substr(1, end - 1)) {
            const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.')
                return false;
        }
        ++end;
    } else {
        while (end < host.size() && host[end] != ':') {
            const char c = host[end];
            const bool fits = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              c == '-' || c == '.';
            if (!fits)
                return false;
            ++end;
        }
        // A field that starts with a colon, such as ":80", has no name and is refused.
        if (end == 0)
            return false;
    }
    name = host.substr(0, end);
    port = {};
    if (end == host.size())
        return true;
    if (host[end] != ':' || !isDigits(host.substr(end + 1)))
        return false;
    port = host.substr(end + 1);
    return true;
}
} // namespace

QByteArray HttpsRedirect::answer(std::string_view host, std::string_view target,
                                 std::string_view localAddress, int localPort)
{
    std::string_view name;
    std::string_view port;
    // When the Host field is unusable, the local address takes its place, and the port then always
    // comes from localPort.
    if (!splitHost(host, name, port)) {
        name = localAddress;
        port = {};
    }
    // An absolute target ("http://host/path") keeps its path; a path must start with '/'.
    if (target.starts_with("http://") || target.starts_with("HTTP://")) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
    QByteArray location("https://");
    location.append(name.data(), qsizetype(name.size()));
    location += ':';
    if (port.empty())
        location += QByteArray::number(localPort);
    else
        location.append(port.data(), qsizetype(port.size()));
    if (target.empty() || target.front() != '/')
        location += '/';
    location.append(target.data(), qsizetype(target.size()));

    // With 308 the client repeats the same method and body at the new place. Connection: close
    // ends the plain connection after this answer.
    QByteArray block("HTTP/1.1 308 Permanent Redirect\r\nLocation: ");
    block += location;
    block += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return block;
}

QByteArray HttpsRedirect::localAddressOf(int socket, int* port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    *port = 0;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "localhost";
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        *port = ntohs(v4->sin_port);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return text;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    *port = ntohs(v6->sin6_port);
    // An IPv4 client on an IPv6 socket appears as ::ffff:a.b.c.d, and its last four bytes are
    // written as a dotted address. A true IPv6 address is put in brackets for use in a URL.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
        ::inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, text, sizeof text);
        return text;
    }
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return QByteArray("[") + text + "]";
}
