#pragma once

#include <QString>

// Opens an address with the desktop's handler (the browser). Spaces and other characters a URL
// cannot hold are encoded; percent escapes already in the text are kept. False when nothing
// could open it (always so on the offscreen platform, where Qt says so on standard error).
bool OpenLink(const QString& address);
