#pragma once

#include "history/TIP.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <mutex>

// The program's only log: the history lines, kept in memory and rewritten whole to the history
// file after every entry, and the table of web clients. One lock guards all of it; entries come
// from any thread.
class HistoryLog : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using HostLookup = std::function<QString(const QString& address)>;

    // The lines with the serial number of the newest one, read in one go.
    struct Snapshot
    {
        QStringList lines;
        quint64 lastSerial = 0;
    };

    explicit HistoryLog(QObject* parent = nullptr);

    // The log of the whole program, living on the application's main thread.
    static HistoryLog& instance();

    // ProgramFolder::path() + "pixamoor.log" unless set.
    QString filePath() const;
    void setFilePath(const QString& path);

    void setOptions(bool useLimit, int limitSize, bool antiFlood);
    bool useLimit() const;
    int limitSize() const;
    bool antiFlood() const;

    // Replaces the lines by those of the file, unbounded; a missing file gives an empty history.
    // Throws PixError naming the file when it exists but cannot be read (the history stays empty).
    void load();
    // Writes the lines once more when there are any. Throws PixError naming the file.
    void saveAtExit();

    // Records one entry. Details, when given, is a client address: it is counted in the client
    // table, may be swallowed by the anti-flood rule, and gets its host name appended.
    // Throws PixError naming the file when the file cannot be written; the line stays in memory
    // and no row is handed to the window for it.
    void historize(const QString& message, const QString& details = QString());

    QStringList lines() const;
    Snapshot snapshot() const;
    ClientTable clients() const;

    // Seams for tests: the time stamps' clock and the reverse lookup (IpToHostName by default).
    void setClock(Clock clock);
    void setHostLookup(HostLookup lookup);
    // The host name of an address through the same reverse lookup the entries use; blocks.
    QString lookupHost(const QString& address) const;

    // Time stamp, message and details of a line: split at tabs, missing fields empty, anything
    // after a third tab dropped.
    static QStringList splitLine(const QString& line);

signals:
    // A new entry is in the file. Emitted on this object's thread, in the order of the entries;
    // serial grows by one per line ever added, so a reader of snapshot() can skip rows it has.
    void rowAdded(const QString& time, const QString& message, const QString& details, quint64 serial);

private:
    QString filePathLocked() const;
    void writeLocked();

    mutable std::mutex m_mutex;
    QStringList m_lines;
    ClientTable m_clients;
    quint64 m_serial = 0;
    mutable QString m_path;
    bool m_useLimit = true;
    int m_limitSize = 500;
    bool m_antiFlood = false;
    Clock m_clock;
    HostLookup m_hostLookup;
};

// Records one history entry in the program's log, from any thread. See HistoryLog::historize.
void Historize(const QString& message, const QString& details = QString());
