#pragma once

#include <QString>

// Reverse name lookup of a client address (dotted IPv4, or IPv6 text): the host name, or an empty
// text when the address has no name or is not an address. Answers, empty ones included, are kept
// for ten minutes per address, so only the first request from a client waits for the name service.
QString IpToHostName(const QString& ip);

// The same lookup, asked of the name service every time; blocks until it answers. A loopback
// address (127.0.0.0/8, ::1, ::ffff:127.x.y.z) is "localhost" without asking.
QString ReverseLookup(const QString& ip);
