/*
 * Finds the time-lapse folder from the settings and manages the day-named videos in it, plus one
 * day's archive pictures. Videos are named yyyy-MM-dd.mp4, and newestVideo and prune both parse
 * names through dayOf, so a file named any other way is never chosen or removed. dayPictures lists
 * one day's yyyyMMdd-HHmmss.jpg archive files in name order, which is also capture-time order.
 */
#include "imaging/TimelapseFolder.h"

#include "model/Settings.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QRegularExpression>

namespace {
const QString kVideoFormat = QStringLiteral("yyyy-MM-dd");

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}
} // namespace

QString TimelapseFolder::folder(const Settings& settings)
{
    const QString chosen = settings.TimelapseFolder.trimmed();
    if (chosen.isEmpty())
        return ProgramFolder::path() + QStringLiteral("Timelapse/");
    // A relative choice, such as "Videos", is joined to ProgramFolder::path(); an absolute one is
    // used as is.
    return withSlash(QDir::isAbsolutePath(chosen) ? chosen : ProgramFolder::path() + chosen);
}

QString TimelapseFolder::videoName(const QDate& day)
{
    return day.toString(kVideoFormat) + QStringLiteral(".mp4");
}

QDate TimelapseFolder::dayOf(const QString& fileName)
{
    static const QRegularExpression ours(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.mp4$"));
    const QRegularExpressionMatch m = ours.match(fileName);
    // A matching name that holds an impossible date, such as month 13, gives an invalid QDate,
    // which callers skip.
    return m.hasMatch() ? QDate::fromString(m.captured(1), kVideoFormat) : QDate();
}

QString TimelapseFolder::newestVideo(const QString& folder)
{
    const QDir dir(folder);
    QString newest;
    QDate newestDay;
    for (const QString& name : dir.entryList({QStringLiteral("*.mp4")}, QDir::Files)) {
        const QDate day = dayOf(name);
        // Each day has only one possible name, so days never tie.
        if (day.isValid() && (!newestDay.isValid() || day > newestDay)) {
            newestDay = day;
            newest = name;
        }
    }
    // This returns the full path, or an empty string when no video name parses.
    return newest.isEmpty() ? QString() : dir.filePath(newest);
}

int TimelapseFolder::prune(const QString& folder, int keep, const QDate& today)
{
    if (keep <= 0)
        return 0;
    // With keep 7, a video of seven days ago stays, while one of eight days ago is removed.
    const QDate limit = today.addDays(-keep);
    QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.mp4")}, QDir::Files)) {
        const QDate day = dayOf(name);
        if (day.isValid() && day < limit && dir.remove(name))
            ++removed;
    }
    return removed;
}

QStringList TimelapseFolder::dayPictures(const QString& archiveFolder, const QDate& day)
{
    if (archiveFolder.trimmed().isEmpty() || !day.isValid())
        return {};
    static const QRegularExpression ours(QStringLiteral("^\\d{8}-\\d{6}\\.jpg$"));
    const QDir dir(archiveFolder);
    // The wildcard narrows the list to the day's prefix, and the regex then rejects names that fit
    // the wildcard but not the full stem. Sorting by name gives time order because the fields are
    // zero-padded.
    QStringList names = dir.entryList({day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-*.jpg")},
                                      QDir::Files, QDir::Name);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) {
        if (ours.match(name).hasMatch())
            paths << dir.absoluteFilePath(name);
    }
    return paths;
}
