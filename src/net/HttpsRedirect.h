#pragma once

#include <QByteArray>
#include <string_view>

// The answer to a plain request on a port that serves HTTPS only: 308 to the https:// form of the
// same host, port and path. The host is the request's Host field, else the address the
// connection came to; the port is the one the client named, else the one it came to.
namespace HttpsRedirect {
// localAddress: the address the connection came to, IPv6 in brackets.
QByteArray answer(std::string_view host, std::string_view target, std::string_view localAddress,
                  int localPort);
// The address and port a connected socket came to (IPv4-mapped IPv6 as IPv4, IPv6 in brackets).
QByteArray localAddressOf(int socket, int* port);
} // namespace HttpsRedirect
