#pragma once

#include <QString>

// Which hosts the program may reach by itself (the update check). Everywhere, except when
// PIXAMOOR_LOOPBACK_ONLY is set (the test suite sets it): then only the loopback (127.0.0.0/8,
// ::1, "localhost"), decided on the name as written, so that no name is even looked up.
namespace Reach {
bool isLoopback(const QString& host);
bool systemAllows(const QString& host);
} // namespace Reach
