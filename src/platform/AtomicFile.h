#pragma once

#include <QByteArray>
#include <QString>

#include "platform/PixError.h"

// Rewrites a file whole through a temporary file in the same folder and a rename, so a crash or
// a full disk never leaves half a file: every write, the sync and the close are checked first,
// and on failure the old file stays and the temporary file is removed. A link is followed; the
// new file keeps the old one's permissions. Throws PixError naming the file on failure.
namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes);
// The same without the sync, for files rewritten too often for a sync each time (the published
// pictures): a reader still sees the old file or the new one, never part of one. A read-only
// target fails as above.
void replace(const QString& path, const QByteArray& bytes);
} // namespace AtomicFile
