#include "platform/AtomicFile.h"

#include <QSaveFile>

void AtomicFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // A read-only target must fail, not be replaced behind the user's back.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw PixError(
            QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PixError(
            QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, file.errorString()));
}
