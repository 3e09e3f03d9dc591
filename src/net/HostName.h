#pragma once

#include <QString>

// Reverse name lookup of a client address (dotted IPv4, or IPv6 text). Blocks until the name
// service answers; an empty text when the address has no name or is not an address.
QString IpToHostName(const QString& ip);
