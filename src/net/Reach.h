#pragma once

#include <QString>

// Which hosts the program may reach (the update check, the uploads). Everywhere, except when
// PIXAMOOR_LOOPBACK_ONLY is set (the test suite sets it): then only the loopback (127.0.0.0/8,
// ::1, "localhost"), decided on the name as written, so that no name is even looked up. A name
// that never resolves is out of reach everywhere.
namespace Reach {
bool isLoopback(const QString& host);
// Names under .invalid are reserved never to exist (RFC 6761): they are not looked up.
bool neverResolves(const QString& host);
bool systemAllows(const QString& host);
} // namespace Reach
