#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A dated copy of every published picture in a folder of its own, kept a number of days: the
// local time-lapse. Files are named yyyyMMdd-HHmmss.jpg from the moment of capture; only files
// named so are ever removed, so whatever else lives in the folder is left alone.
// Copies are written on a thread of the archive's own, in the order they were handed over, so
// that a slow or full disk holds neither the window nor the capture cycle.
class LocalArchive
{
public:
    // Copies waiting while the disk is slow; beyond that the oldest waiting one is dropped.
    static constexpr int kBacklog = 20;

    // What became of one copy, told on the archive's thread: error is empty when it was written;
    // dropped counts the copies a full backlog gave up, told once no copy waits any more.
    using Listener = std::function<void(const QString& error, int dropped)>;
    // Writes one copy; throws PixError. A seam for a disk that is slow.
    using Writer = std::function<void(const QString& path, const QByteArray& jpeg)>;

    explicit LocalArchive(Listener listener = {});
    // Finishes the copy being written; the waiting ones are dropped.
    ~LocalArchive();
    LocalArchive(const LocalArchive&) = delete;
    LocalArchive& operator=(const LocalArchive&) = delete;

    // Hands over the picture taken at `when` for folder (created when missing) and returns at
    // once. Once a day, after a copy, the copies older than `days` are removed (0: none are). An
    // empty folder keeps nothing.
    void keep(const QByteArray& jpeg, const QDateTime& when, const QString& folder, int days);
    // Set before the first keep().
    void setWriter(Writer writer) { m_writer = std::move(writer); }

    static QString fileName(const QDateTime& when);
    // Removes the archive's files dated more than `days` days before `now`; returns how many.
    static int prune(const QString& folder, int days, const QDateTime& now);

private:
    struct Copy
    {
        QByteArray jpeg;
        QDateTime when;
        QString folder; // ends with '/'
        int days = 0;
    };

    void run();
    // Archive's thread: writes one copy and prunes once a day; returns the error's text.
    QString write(const Copy& copy);

    Listener m_listener;
    Writer m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Copy> m_waiting;
    int m_dropped = 0;
    bool m_stop = false;
    QDate m_lastPrune; // archive's thread only
    std::thread m_thread;
};
