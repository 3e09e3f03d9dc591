#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <thread>

// A dated copy of every published picture in a folder of its own, kept a number of days: the
// local time-lapse. Files are named yyyyMMdd-HHmmss.jpg from the moment of capture; only files
// named so are ever removed, so whatever else lives in the folder is left alone.
class LocalArchive
{
public:
    LocalArchive() = default;
    ~LocalArchive();
    LocalArchive(const LocalArchive&) = delete;
    LocalArchive& operator=(const LocalArchive&) = delete;

    // Writes the picture as taken at `when` into folder (created when missing), and once a day
    // removes, on a worker thread, the copies older than `days` (0: none are removed). An empty
    // folder keeps nothing. Throws PixError when the copy cannot be written.
    void keep(const QByteArray& jpeg, const QDateTime& when, const QString& folder, int days);

    static QString fileName(const QDateTime& when);
    // Removes the archive's files dated more than `days` days before `now`; returns how many.
    static int prune(const QString& folder, int days, const QDateTime& now);

private:
    QDate m_lastPrune;
    std::thread m_pruner; // a day's pruning, joined before the next one and at the end
};
