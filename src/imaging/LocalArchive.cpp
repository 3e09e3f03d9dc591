#include "imaging/LocalArchive.h"

#include "imaging/JpegCodec.h"
#include "platform/PixError.h"
#include "platform/ThreadName.h"

#include <QDir>
#include <QRegularExpression>

namespace {
const QString kFormat = QStringLiteral("yyyyMMdd-HHmmss");
} // namespace

LocalArchive::~LocalArchive()
{
    if (m_pruner.joinable())
        m_pruner.join();
}

QString LocalArchive::fileName(const QDateTime& when)
{
    return when.toString(kFormat) + QStringLiteral(".jpg");
}

void LocalArchive::keep(const QByteArray& jpeg, const QDateTime& when, const QString& folder, int days)
{
    if (folder.trimmed().isEmpty())
        return;
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!QDir().mkpath(dir))
        throw PixError(ErrorKey::CreateFolder, {dir});
    JpegCodec::writeFile(dir + fileName(when), jpeg);
    if (days > 0 && m_lastPrune != when.date()) {
        m_lastPrune = when.date();
        // A large folder is listed away from the capture cycle; yesterday's pruning is long done.
        if (m_pruner.joinable())
            m_pruner.join();
        m_pruner = std::thread([dir, days, when] {
            setThreadName("pxm-prune");
            prune(dir, days, when);
        });
    }
}

int LocalArchive::prune(const QString& folder, int days, const QDateTime& now)
{
    if (days <= 0)
        return 0;
    static const QRegularExpression ours(QStringLiteral("^(\\d{8}-\\d{6})\\.jpg$"));
    const QDateTime limit = now.addDays(-days);
    QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
        const QRegularExpressionMatch m = ours.match(name);
        if (!m.hasMatch())
            continue;
        const QDateTime taken = QDateTime::fromString(m.captured(1), kFormat);
        if (taken.isValid() && taken < limit && dir.remove(name))
            ++removed;
    }
    return removed;
}
