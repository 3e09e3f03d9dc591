#pragma once

#include "history/HistoryFile.h"
#include "history/HistoryRow.h"
#include "history/TIP.h"
#include "platform/PixError.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Metrics;

// The program's only log: the history lines, kept in memory and in the history file, and the
// table of web clients. One lock guards all of it; entries come from any thread.
//
// The file always holds exactly the lines. Entries that arrive while the file is being written
// wait and go out together in the next single write (group commit): appended when no line was
// trimmed since the file was last written, else the file is rewritten whole (see HistoryFile).
// Entries that need not wait for the disk (post) are written by a writer thread of the log's own,
// which lets a burst gather before it rewrites the file again (at most once per kGatherMs), so a
// full history costs one rewrite per batch, not one per entry. saveAtExit and the destructor
// write whatever still waits. Nothing is synced: a crash of the machine may lose the newest lines.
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
    ~HistoryLog() override;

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
    // Returns once the line is in the file. Throws PixError naming the file when the file cannot
    // be written; the line stays in memory, no row is handed to the window for it, and the next
    // entry writes the whole file again.
    void historize(const QString& message, const QString& details = QString());
    // The same entry, in the same order among the others, but returns once it is in memory: the
    // writer thread puts it into the file soon after. A file error keeps the line in memory only.
    void post(const QString& message, const QString& details = QString());
    // A request of a client the anti-flood rule already knows is counted here (its access count
    // and time) and true comes back: it makes no entry. False: the request is to be recorded with
    // historize or post. Cheap enough for the web server's event loops: no line, no name lookup.
    bool countRepeat(const QString& address);

    QStringList lines() const;
    Snapshot snapshot() const;
    ClientTable clients() const;

    // The time stamps' clock (none by default: the system's time, a second's text made once) and
    // the reverse lookup of client addresses (none by default: the host name stays empty).
    void setClock(Clock clock);
    void setHostLookup(HostLookup lookup);
    // Where each entry written is counted (none: not counted); any thread.
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }
    // The host name of an address through the same reverse lookup the entries use; blocks.
    QString lookupHost(const QString& address) const;

    // Time stamp, message and details of a line: split at tabs, missing fields empty, anything
    // after a third tab dropped.
    static QStringList splitLine(const QString& line);

    // Rows reach rowsAdded at most this often, so a burst of entries costs a few repaints.
    static constexpr int kRowInterval = 100; // ms
    // Posted entries wait at most this long after a rewrite before the next one.
    static constexpr int kGatherMs = 10;

signals:
    // New entries are in the file. Emitted on this object's thread, oldest first, none left out
    // and none twice; serials grow by one per line ever added, so a reader of snapshot() can skip
    // rows it has.
    void rowsAdded(const HistoryRows& rows);

private:
    // Entries that wait for the same write; the writer marks it done, with the error if any.
    struct Batch
    {
        bool done = false;
        std::optional<PixError> error;
    };

    QString filePathLocked() const;
    // Builds the entry's line and adds it to the list and the open batch; null when the
    // anti-flood rule swallowed it.
    std::shared_ptr<Batch> add(const QString& message, const QString& details);
    void writerLoop();
    // Writes what waits, as the one writer: appends it, or the whole file when it must. Releases
    // the lock for the file operations. Returns the error, none on success.
    std::optional<PixError> commitLocked(std::unique_lock<std::mutex>& lock);
    void queueRowsLocked(HistoryRows rows);
    void deliverRows();

    mutable std::mutex m_mutex;
    std::condition_variable m_written;
    QStringList m_lines;
    QList<QByteArray> m_encoded; // each line's bytes in the file, CR LF included
    ClientTable m_clients;
    quint64 m_serial = 0;
    std::atomic<Metrics*> m_metrics{nullptr};
    mutable QString m_path;

    std::shared_ptr<Batch> m_open; // the lines added since the writer took the last batch
    QByteArray m_openBytes;
    HistoryRows m_openRows;
    bool m_writing = false;
    bool m_rewrite = true;          // the file does not hold the written lines exactly: rewrite it whole
    HistoryFile m_file;             // used by the writer of the moment only
    std::thread m_writer;           // writes posted entries, from construction to destruction
    std::condition_variable m_work; // the writer's: posted entries wait, or stop
    bool m_writerIdle = false;      // waiting for posted entries (not gathering, not writing)
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastRewrite;

    HistoryRows m_outRows; // written, on their way to rowsAdded
    bool m_rowsPosted = false;
    QElapsedTimer m_sinceStart;
    qint64 m_lastDelivery = -1;

    bool m_useLimit = true;
    int m_limitSize = 500;
    bool m_antiFlood = false;
    Clock m_clock; // none: the system's time
    HostLookup m_hostLookup;
};
