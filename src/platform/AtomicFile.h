#pragma once

#include <QByteArray>
#include <QString>

#include "platform/PixError.h"

// Rewrites a file whole through a temporary file in the same folder and a rename, so a crash or
// a full disk never leaves half a file. Throws PixError naming the file on failure.
namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes);
}
